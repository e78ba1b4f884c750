#pragma once
// fmt's formatting engine for char (`fmt::detail::vformat_to<char>`) is compiled once, in the
// fmt library, which exports it. Declared here as instantiated elsewhere, it is not compiled
// again in every unit that formats into a buffer (`fmt::format_to`, `FrameText`, the `Error`
// formatter): with it comes every writer of fmt (floats, 128-bit integers, padding), some
// 80 kB of code and seconds of compile time per unit. fmt 10 and later declare it themselves;
// a header-only fmt has no library to take it from.

#include <fmt/core.h>

#if FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, string_view,
                                              basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
