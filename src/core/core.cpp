// Anchor of the aggregate core library; the work lives in the per-folder libraries.
namespace nupo {
const char* coreVersion() { return "2.0.0"; }
}  // namespace nupo
