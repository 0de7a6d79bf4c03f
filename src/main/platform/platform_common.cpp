#include "platform.h"

#include <cstring>

namespace qlmr {

SysError SysError::fromErrno(int err) {
    return SysError{err, QString::fromLocal8Bit(std::strerror(err))};
}

SysError SysError::fromStd(const std::error_code& ec) {
    return SysError{ec.value(), QString::fromStdString(ec.message())};
}

}  // namespace qlmr
