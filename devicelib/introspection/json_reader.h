#pragma once

// Boost's JSON reader without a note on every compile: its parser still
// binds with the placeholders _1, _2 that <boost/bind.hpp> declares in the
// global namespace, and that header calls the practice deprecated unless
// told the global names are wanted, as they are here.
#ifndef BOOST_BIND_GLOBAL_PLACEHOLDERS
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#endif
#include <boost/property_tree/json_parser.hpp>
