// Boost.PropertyTree's JSON reader and writer: include this header in place
// of <boost/property_tree/json_parser.hpp>. Boost 1.74's parser includes
// <boost/bind.hpp>, which puts the bind placeholders (_1, _2, ...) in the
// global namespace and prints a deprecation note in every file that includes
// it unless that is asked for. No code here uses those placeholders; asking
// for them keeps the parser as it is and the build quiet.
#pragma once

#ifndef BOOST_BIND_GLOBAL_PLACEHOLDERS
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#endif
#include <boost/property_tree/json_parser.hpp>
