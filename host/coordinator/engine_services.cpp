/*
 * Passes the calls that the engine's parts make through their interfaces on to the coordinator, so
 * that no part needs its full type. The object keeps nothing but a reference, taken while the
 * coordinator is still being constructed, and every result or filled region comes straight from
 * the coordinator.
 */
#include "engine_services.h"

#include "hosting_coordinator.h"

void EngineServices::checkForChanges() {
  coordinator_.checkForChanges();
}
void EngineServices::retrieveHostedRegion(Region* target) {
  coordinator_.retrieveHostedRegion(target);
}
void EngineServices::retrieveObscuredRegion(Region* target) {
  coordinator_.retrieveObscuredRegion(target);
}
void EngineServices::retrieveNoDrawRegion(Region* target) {
  coordinator_.retrieveNoDrawRegion(target);
}
ScreenFacts EngineServices::retrieveScreenFacts() {
  return coordinator_.retrieveScreenFacts();
}
bool EngineServices::isWindowTaskTracked(HWND window) {
  return coordinator_.isWindowTaskTracked(window);
}
bool EngineServices::isPointInHostedRegion(int x, int y) {
  return coordinator_.isPointInHostedRegion(x, y);
}
void EngineServices::notifyPermitRemoteControl() {
  coordinator_.notifyPermitRemoteControl();
}
void EngineServices::notifyRefuseRemoteControl() {
  coordinator_.notifyRefuseRemoteControl();
}
bool EngineServices::isWindowHosted(HWND window) {
  return coordinator_.isWindowHosted(window);
}
// Gathers the full screen facts and keeps only their screen member, so it costs as much as
// retrieveScreenFacts.
VirtualScreen EngineServices::retrieveVirtualScreen() {
  return coordinator_.retrieveScreenFacts().screen;
}
void EngineServices::notifyWindowListChange() {
  coordinator_.notifyWindowListChange();
}
void EngineServices::onWindowEvent(WindowEvent event, HWND window) {
  coordinator_.notifyWindowEvent(event, window);
}
