/*
 * Maps each class's own interface and IDispatch to one pointer; any other IID, IUnknown included,
 * yields null here.
 */
#include "monitor_classes.h"

void* CPXVerbProcessor::findInterface(REFIID iid) noexcept {
  if (iid == IID_IPXVerbProcessor || iid == IID_IDispatch)
    return static_cast<IPXVerbProcessor*>(this);
  return nullptr;
}

void* CPXClientMonitor::findInterface(REFIID iid) noexcept {
  if (iid == IID_IPXClientMonitor || iid == IID_IDispatch)
    return static_cast<IPXClientMonitor*>(this);
  return nullptr;
}
