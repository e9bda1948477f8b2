#include "QV/GP/IStorage.h"

namespace QV::GP {

IStorage::~IStorage() = default;

}  // namespace QV::GP
