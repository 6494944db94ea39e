/*
 * Ties each DDE handle to an object's lifetime, so that a request can fail at any step and still
 * clean up. A DdeInstance is initialised first, string handles and a Conversation are made from
 * its id, and request wraps the answer in a ReplyData. The instance must outlive the others, since
 * their handles belong to it.
 */
#include "dde_client.h"

namespace urlrelay {
namespace {

// A client-only instance that skips all notifications is never asked anything that needs an
// answer.
HDDEDATA CALLBACK ignoreTransaction(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  return nullptr;
}

}  // namespace

DdeInstance::~DdeInstance() {
  if (id_ != 0) DdeUninitialize(id_);
}

UINT DdeInstance::initialize() {
  // id_ is still 0 on the first call, which asks the library for a new instance.
  return DdeInitializeA(&id_, ignoreTransaction,
                        APPCLASS_STANDARD | APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS, 0);
}

UINT DdeInstance::takeLastError() const {
  return DdeGetLastError(id_);
}

StringHandle::StringHandle(const DdeInstance& dde, const std::string& text)
    : instance_(dde.id()), handle_(DdeCreateStringHandleA(dde.id(), text.c_str(), CP_WINANSI)) {}

StringHandle::~StringHandle() {
  if (handle_ != nullptr) DdeFreeStringHandle(instance_, handle_);
}

ReplyData::ReplyData(HDDEDATA handle) : handle_(handle) {
  if (handle_ == nullptr) return;
  DWORD size = 0;
  // If access fails, bytes_ stays null and the reply counts as unreadable, but the handle is still
  // freed.
  if (const BYTE* bytes = DdeAccessData(handle_, &size)) {
    bytes_ = bytes;
    size_ = size;
  }
}

ReplyData::~ReplyData() {
  if (handle_ == nullptr) return;
  // Access is given up before the data is freed, and only if it was obtained.
  if (bytes_ != nullptr) DdeUnaccessData(handle_);
  DdeFreeDataHandle(handle_);
}

Conversation::Conversation(const DdeInstance& dde, const StringHandle& service,
                           const StringHandle& topic)
    : handle_(DdeConnect(dde.id(), service.get(), topic.get(), nullptr)) {}

Conversation::~Conversation() {
  disconnect();
}

ReplyData Conversation::request(const StringHandle& item) const {
  if (handle_ == nullptr || !item) return ReplyData(nullptr);
  DWORD status = 0;
  // A failed or timed-out transaction returns null, which becomes an unreadable reply.
  return ReplyData(DdeClientTransaction(nullptr, 0, handle_, item.get(), CF_TEXT, XTYP_REQUEST,
                                        kRequestTimeoutMs, &status));
}

void Conversation::disconnect() {
  if (handle_ != nullptr) DdeDisconnect(handle_);
  // Clearing the handle makes a second disconnect, such as the destructor's, do nothing.
  handle_ = nullptr;
}

}  // namespace urlrelay
