// The plug-in's five exports. They only check, dispatch and return a status.
#include "actions/catalogue.h"
#include "boundary/dispatcher.h"
#include "core/instance_block.h"
#include "core/messages.h"

// A platform build may define its own export spelling (a module-definition file names the exports there).
#ifndef QUORLEN_EXPORT
#define QUORLEN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUORLEN_EXPORT std::int32_t QUORLEN_CALL UDMInit(MessageCallback message, ServiceCallback service,
                                                 quorlen::InitRecord* init) {
  quorlen::StoreCallbacks(message, service);
  if (init != nullptr) *init = quorlen::InitRecord{2, quorlen::kInstanceSize, 0};
  return 0;
}

QUORLEN_EXPORT std::int32_t QUORLEN_CALL UDMMain(std::int32_t action, char* text, double* in, double* out,
                                                 std::uint32_t instanceHandle, std::uint32_t descriptorHandle) {
  return quorlen::DispatchAction(action, text, in, out, instanceHandle, descriptorHandle);
}

QUORLEN_EXPORT quorlen::NodeInfoRecord* QUORLEN_CALL ListNodeInfo2(std::int32_t index) {
  return quorlen::DescribeCatalogueEntry(index);
}

QUORLEN_EXPORT std::int32_t QUORLEN_CALL UDCmodelOpt(void) { return 9; }

QUORLEN_EXPORT std::int32_t QUORLEN_CALL GetVersionNumber(void) { return 2; }
