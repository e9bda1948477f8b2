#include "platform/kernel/testing.h"

namespace platform::kernel::testing {

std::shared_ptr<IoResult> sendControl(DeviceConnection& connection, std::uint32_t code,
                                      std::vector<std::uint8_t> input, std::uint32_t outputLength) {
    auto result = std::make_shared<IoResult>();
    result->output.assign(outputLength, 0xEE);
    auto in = std::make_shared<std::vector<std::uint8_t>>(std::move(input));
    result->id = connection.control(code, in->data(), static_cast<std::uint32_t>(in->size()), result->output.data(),
                                    outputLength, [result, in](std::uint32_t status, std::uint32_t bytes) {
                                        result->status = status;
                                        result->bytes = bytes;
                                        result->done.store(true, std::memory_order_release);
                                    });
    return result;
}

}  // namespace platform::kernel::testing
