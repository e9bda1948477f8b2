// The parameters of a request as the I/O manager gave them.
#include "FxDevice.h"

using namespace platform::kernel::DETAIL;

void WdfRequestGetParameters(WDFREQUEST request, PWDF_REQUEST_PARAMETERS parameters) {
    FxRequest* r = liveRequest(request, "WdfRequestGetParameters");
    const USHORT size = parameters->Size;
    RtlZeroMemory(parameters, sizeof *parameters);
    parameters->Size = size;
    parameters->Type = r->requestType;
    if (r->requestType == WdfRequestTypeCreate && r->file) {
        parameters->Parameters.Create.SecurityContext = &r->file->securityContext;
    } else if (r->requestType == WdfRequestTypeDeviceControl || r->requestType == WdfRequestTypeDeviceControlInternal) {
        parameters->Parameters.DeviceIoControl.OutputBufferLength = r->outputLength;
        parameters->Parameters.DeviceIoControl.InputBufferLength = r->inputLength;
        parameters->Parameters.DeviceIoControl.IoControlCode = r->ioControlCode;
    }
}
