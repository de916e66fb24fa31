#pragma once
// The heap in use by the whole process, counted by the replaced global
// operator new and delete of the benchmark binary.
#include <cstddef>

namespace heapCounter {

std::size_t bytesInUse();
std::size_t peakBytes();
// The peak starts again from what is in use now.
void resetPeak();

} // namespace heapCounter
