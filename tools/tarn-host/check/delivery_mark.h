// The delivery mark: what the host is delivering to the script under check right now, as a
// short text ("delivering kind 4 (a timer, id 7)") in a fixed buffer of this process, so that
// a crash handler can send it to the parent as it is, without building anything.
//
// Marking is cheap (a few characters written by hand, no allocation, no system call): every
// notification of a check goes through it. The text stays valid for the life of the process;
// it is empty between deliveries.
#ifndef TARN_HOST_CHECK_DELIVERY_MARK_H
#define TARN_HOST_CHECK_DELIVERY_MARK_H

#include <cstddef>

#include "tarn_kind.h"

namespace tarn_host {

// Marks the delivery of kind with its data word (a timer's id is taken from the word).
void markDelivery(tarn_kind kind, const void* data);
// Marks another call into the module: text is a constant ("calling the factory"), cut to fit.
void markCall(const char* text);
// The delivery has returned.
void clearDelivery();
// The NUL-terminated text of the delivery being made, "" when none.
const char* deliveryText();

// The mark's buffer from now on: at least MARK_SIZE bytes that outlive the process's use of
// the mark (a page shared with a parent, which reads the mark after the process has ended).
constexpr size_t MARK_SIZE = 80;
void placeDeliveryMark(char* buffer);

} // namespace tarn_host

#endif
