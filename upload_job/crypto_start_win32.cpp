#include <openssl/crypto.h>

#include "upload_job/crypto_start.h"

namespace upload_job {

// Once started without it, OpenSSL loads no configuration later either, whoever asks.
void StartCryptoLibrary() { OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }

}  // namespace upload_job
