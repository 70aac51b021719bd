#pragma once
// The cryptographic library's start, before anything else can start it (TLS, libssh2). One
// source per platform (crypto_start_posix.cpp, crypto_start_win32.cpp).

namespace upload_job {

// On Windows, where OpenSSL is linked into the program, it never reads a configuration file:
// the folder it would read one from is one the job did not choose, and a configuration can
// load modules into the job. Elsewhere the system's own OpenSSL keeps its own configuration.
void StartCryptoLibrary();

}  // namespace upload_job
