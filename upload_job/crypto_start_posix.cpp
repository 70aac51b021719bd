#include "upload_job/crypto_start.h"

namespace upload_job {

// The system's OpenSSL, loaded with TLS or SSH only, reads the system's configuration.
void StartCryptoLibrary() {}

}  // namespace upload_job
