/*
 * Turns an error number into a failed Status through strerror.
 */
#include "base/Status.h"

#include <cstring>

namespace pomelyn {

Status Status::fromErrno(int error) {
  return failure(std::strerror(error));
}

}  // namespace pomelyn
