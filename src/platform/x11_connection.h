#pragma once

#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace velvo::platform {

// Qt's own xcb connection, or null off X11 or once the connection has failed.
xcb_connection_t* x11Connection();

// Owns a reply xcb handed out with malloc.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Interns every name in one round trip; a name the server did not answer is XCB_ATOM_NONE.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection,
                                    const std::vector<const char*>& names);

} // namespace velvo::platform
