#include "platform.h"

#include <cstring>
#include <system_error>

namespace qlmr {

SysError SysError::fromErrno(int err) {
    return SysError{err, QString::fromLocal8Bit(std::strerror(err))};
}

SysError SysError::fromStd(const std::error_code& ec) {
#ifdef _WIN32
    // The runtime's narrow text of a Win32 error is in the ANSI code page; the system's own is not.
    if (ec.category() == std::system_category()) return fromWindows(static_cast<unsigned long>(ec.value()));
#endif
    return SysError{ec.value(), QString::fromLocal8Bit(ec.message().c_str())};
}

}  // namespace qlmr
