// Page files made for search tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "pagefile/write.h"

namespace search::testing {

// A page file whose first sheet holds a picture and then one text box per text.
inline std::string pageWith(std::initializer_list<std::string_view> texts) {
    json::Writer doc;
    doc.beginObject().field("version", 1).key("strokesByPage").beginArray().beginArray();
    doc.beginObject().field("shape", "image").field("src", "data:image/png;base64,").endObject();
    for (std::string_view text : texts)
        doc.beginObject().field("shape", "text").field("text", text).endObject();
    doc.endArray().endArray().endObject();
    return *pagefile::writeDocument(doc.str(), 6);
}

}  // namespace search::testing
