// The clients' side of the engine. Until clients can register, no client is ever active: every
// output request carries silence.
#include "USBAudioDevice.h"
#include "USBAudioFormat.h"

namespace QV::DRV {

bool USBAudioDevice::processClients(tIsocRequest& out, ULONG, tIsocRequest*) {
    USBAudioFormat::writeSilence(settings.format, settings.outputChannels, out);
    return true;
}

bool USBAudioDevice::resetActiveClientBuffers() { return false; }

bool USBAudioDevice::hasActiveClients() { return false; }

void USBAudioDevice::deactivateUserClients() {}

}  // namespace QV::DRV
