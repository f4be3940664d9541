// "/api/search": pages found by title and by the text of their text boxes; with
// "todos=open", the to-dos not yet ticked on all pages. Expects to be wrapped by
// core::requireAuth.
#pragma once

#include <string>
#include <vector>

#include "http/message.h"
#include "search/index.h"
#include "search/match.h"

namespace search {

void handleSearch(http::Request& req, http::Response& res);

// The answer's body: {"hits":[...]}, compact.
std::string encodeHits(const std::vector<Hit>& hits);

// The answer's body for to-dos: {"todos":[...]}, compact.
std::string encodeTodos(const std::vector<OpenTodo>& todos);

}  // namespace search
