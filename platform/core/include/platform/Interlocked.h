#pragma once
// The interlocked operations of both stand-ins (user and kernel mode declare the same ones):
// 32-bit, full barrier. Increment and decrement return the new value, the others the value before
// the operation.
#include <cstdint>

inline std::int32_t InterlockedIncrement(std::int32_t volatile* Addend) {
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedDecrement(std::int32_t volatile* Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedExchange(std::int32_t volatile* Target, std::int32_t Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedExchangeAdd(std::int32_t volatile* Addend, std::int32_t Value) {
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedCompareExchange(std::int32_t volatile* Destination, std::int32_t Exchange,
                                               std::int32_t Comparand) {
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;
}
// A plain read of a word that other threads change with the operations above: an atomic load with
// acquire order, so later reads see what the writer published before its interlocked operation.
inline std::int32_t ReadAcquire(std::int32_t const volatile* Source) {
    return __atomic_load_n(Source, __ATOMIC_ACQUIRE);
}
