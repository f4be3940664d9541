// Boost.JSON and Boost.URL compiled into the Windows program from their sources, once.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
