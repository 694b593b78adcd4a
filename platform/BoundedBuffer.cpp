/*
 * Stores bytes until the cap is reached: Append cuts off the excess, and Clear makes room again.
 */
#include "platform/BoundedBuffer.h"

#include <algorithm>

std::size_t BoundedBuffer::Append(std::string_view bytes) {
    const std::size_t room = cap_ > kept_.size() ? cap_ - kept_.size() : 0;
    const std::size_t take = std::min(room, bytes.size());
    kept_.append(bytes.data(), take);
    return take;
}

void BoundedBuffer::Clear() {
    kept_.clear();
}
