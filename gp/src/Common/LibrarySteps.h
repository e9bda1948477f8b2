#pragma once
// The steps Init_GP and Deinit_GP run, in their order. Facilities join these lists as they are
// built; each stop step tests its own state, so Deinit_GP also undoes a partial start.
#include <vector>

namespace QV::GP::DETAIL {

struct tStartStep {
    const char* name;
    bool (*start)();  // false: failed
    bool required;    // a failure takes the library down again
};

struct tStopStep {
    const char* name;
    void (*stop)();
};

// The services, started after the application's code and name are stored.
const std::vector<tStartStep>& serviceStartSteps();
// Started after OLE; their results are ignored.
const std::vector<tStartStep>& lateStartSteps();
const std::vector<tStopStep>& stopSteps();

}  // namespace QV::GP::DETAIL
