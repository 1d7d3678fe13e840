/*
 * Fills the settings from three macros, each of which a build can define beforehand to replace the
 * fallback given here.
 */
#include "model/ModelServerSettings.h"

#ifndef ZORVY_MODEL_HOST
#define ZORVY_MODEL_HOST "models.zorvy.ai"
#endif
#ifndef ZORVY_MODEL_CATALOG_PUBLIC_KEY
#define ZORVY_MODEL_CATALOG_PUBLIC_KEY ""
#endif
#ifndef ZORVY_MODEL_CATALOG_KEY_ID
#define ZORVY_MODEL_CATALOG_KEY_ID "zorvy-models-2026-01"
#endif

namespace zorvy {

ModelServerSettings ModelServerSettings::defaults() {
    ModelServerSettings s;
    s.trustedModelHost = ZORVY_MODEL_HOST;
    s.trustedCatalogPublicKey = ZORVY_MODEL_CATALOG_PUBLIC_KEY;
    s.trustedCatalogKeyID = ZORVY_MODEL_CATALOG_KEY_ID;
    // The zero byte is appended on its own because conversion from a C string would stop at it; 22
    // + 1 gives 23 bytes.
    s.catalogSigningContext = std::string("Zorvy-Model-Catalog-v1", 22) + std::string(1, '\0');
    s.fileSigningContext = "Zorvy-Model-File-v1\n";
    return s;
}

}  // namespace zorvy
