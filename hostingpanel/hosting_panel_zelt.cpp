#include "hosting_panel_zelt.h"

void HostingPanelZELT::callback(int, int, void*) {}
