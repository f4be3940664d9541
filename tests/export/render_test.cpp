#include <gtest/gtest.h>

#include "export/html.h"
#include "export/markdown.h"
#include "json/document.h"

namespace notebook_export {
namespace {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

// A page of one text box with `paras` (whose text is worked out from them) and `more`
// elements after it.
pagefile::Page pageOf(std::string_view paras, std::string_view more = "") {
    // The box's text is what its paragraphs say, so that they count.
    std::string text;
    Result<json::Document> list = json::Document::parse("[" + std::string(paras) + "]");
    EXPECT_TRUE(list.has_value()) << paras;
    for (std::size_t i = 0; list && i < list->root().size(); ++i) {
        const json::Value runs = *list->root()[i].find("runs");
        if (i > 0) text += "\n";
        for (std::size_t r = 0; r < runs.size(); ++r) text += *runs[r].find("t")->string();
    }
    const std::string document = R"({"strokesByPage":[[{"points":[{"x":0,"y":0}],"text":)" +
                                 jsonString(text) + R"(,"paras":[)" + std::string(paras) + "]}" +
                                 std::string(more) + "]]}";
    Result<pagefile::Page> page = pagefile::readContent(document);
    EXPECT_TRUE(page.has_value()) << document;
    return page.value_or(pagefile::Page{});
}

// The body of the HTML page after its heading, and of the Markdown after its heading line.
std::string htmlBody(const std::string& html) {
    const std::size_t start = html.find("<h1>T</h1>\n") + 11, end = html.find("</body>");
    return html.substr(start, end - start);
}
std::string htmlBody(const pagefile::Page& page) {
    return htmlBody(renderHtml(page, "T"));
}
std::string markdownBody(const pagefile::Page& page) {
    const std::string md = renderMarkdown(page, "T");
    return md.substr(md.find("# T\n\n") + 5);
}

struct Case {
    const char* paras;
    const char* html;
    const char* markdown;
};

const Case kCases[] = {
    {R"({"runs":[{"t":"plain"}]})", "<p>plain</p>\n", "plain\n"},
    {R"({"runs":[{"t":"a","b":true},{"t":"b","b":true},{"t":" c ","i":true},{"t":"d","s":true}]})",
     "<p><strong>ab</strong><em> c </em><s>d</s></p>\n", "**ab** *c* ~~d~~\n"},
    {R"({"runs":[{"t":"x","u":true},{"t":"2","sub":true},{"t":"3","sup":true}]})",
     "<p><u>x</u><sub>2</sub><sup>3</sup></p>\n", "<u>x</u><sub>2</sub><sup>3</sup>\n"},
    {R"({"runs":[{"t":"a","b":true},{"t":"b","b":true,"i":true}]})",
     "<p><strong>a</strong><strong><em>b</em></strong></p>\n", "**a**<strong><em>b</em></strong>\n"},
    {R"~({"runs":[{"t":"(x)","b":true}]})~", "<p><strong>(x)</strong></p>\n", "<strong>(x)</strong>\n"},
    {R"({"runs":[{"t":"hi","mark":"#ffff00"},{"t":"there","mark":"#00FF00"}]})",
     "<p><mark>hi</mark><mark style=\"background-color:#00FF00\">there</mark></p>\n",
     "<mark>hi</mark><mark>there</mark>\n"},
    {R"({"runs":[{"t":"red","color":"#ff0000","font":"Segoe UI"}]})",
     "<p><span style=\"color:#ff0000;font-family:'Segoe UI'\">red</span></p>\n", "red\n"},
    {R"({"runs":[{"t":"site","href":"https://example.com/a b"}]})",
     "<p><a href=\"https://example.com/a b\">site</a></p>\n", "[site](<https://example.com/a b>)\n"},
    {R"({"runs":[{"t":"one\ntwo"}]})", "<p>one<br>two</p>\n", "one\\\ntwo\n"},
    {R"({"style":"h3","align":"center","runs":[{"t":"Head"}]})",
     "<h3 style=\"text-align:center\">Head</h3>\n", "### Head\n"},
    {R"({"style":"title","runs":[{"t":"Big"}]})", "<h1>Big</h1>\n", "# Big\n"},
    {R"({"style":"quote","runs":[{"t":"said\nso"}]})", "<blockquote>said<br>so</blockquote>\n",
     "> said\\\n> so\n"},
    {R"({"style":"code","runs":[{"t":"a <b>"}]},{"style":"code","runs":[{"t":"``` c"}]})",
     "<pre>a &lt;b&gt;\n``` c</pre>\n", "````\na <b>\n``` c\n````\n"},
    {R"({"list":{"type":"bullet"},"runs":[{"t":"a"}]},{"list":{"type":"bullet"},"indent":1,"runs":[{"t":"b"}]},)"
     R"({"list":{"type":"bullet"},"runs":[{"t":"c"}]})",
     "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n<li>c</li>\n</ul>\n", "- a\n  - b\n- c\n"},
    {R"({"list":{"type":"number","start":9},"runs":[{"t":"a"}]},{"list":{"type":"number"},"runs":[{"t":"b"}]},)"
     R"~({"list":{"type":"number","format":"a."},"indent":1,"runs":[{"t":"c"}]})~",
     "<ol start=\"9\">\n<li>a</li>\n<li>b\n<ol type=\"a\">\n<li>c</li>\n</ol>\n</li>\n</ol>\n",
     "9. a\n10. b\n    1. c\n"},
    {R"({"list":{"type":"bullet"},"runs":[{"t":"a"}]},{"list":{"type":"number","start":2},"runs":[{"t":"b"}]})",
     "<ul>\n<li>a</li>\n</ul>\n<ol start=\"2\">\n<li>b</li>\n</ol>\n", "- a\n\n2. b\n"},
    {R"~({"list":{"type":"number","format":"A)"},"runs":[{"t":"a"}]})~",
     "<ol type=\"A\">\n<li>a</li>\n</ol>\n", "1) a\n"},
    // An item with its own "start" begins a new list, at each indent; the count goes on past
    // deeper items and past a paragraph indented under the list, as the page counts.
    {R"({"list":{"type":"number"},"runs":[{"t":"a"}]},{"list":{"type":"number"},"runs":[{"t":"b"}]},)"
     R"({"list":{"type":"number","start":1},"runs":[{"t":"c"}]})",
     "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n<ol>\n<li>c</li>\n</ol>\n", "1. a\n2. b\n\n<!-- -->\n\n1. c\n"},
    {R"({"list":{"type":"number"},"runs":[{"t":"a"}]},{"list":{"type":"number"},"indent":1,"runs":[{"t":"x"}]},)"
     R"({"list":{"type":"number"},"indent":1,"runs":[{"t":"y"}]},)"
     R"({"list":{"type":"number","start":5},"indent":1,"runs":[{"t":"z"}]},{"list":{"type":"number"},"runs":[{"t":"b"}]})",
     "<ol>\n<li>a\n<ol>\n<li>x</li>\n<li>y</li>\n</ol>\n<ol "
     "start=\"5\">\n<li>z</li>\n</ol>\n</li>\n<li>b</li>\n</ol>\n",
     "1. a\n   1. x\n   2. y\n\n   <!-- -->\n\n   5. z\n2. b\n"},
    {R"({"list":{"type":"number"},"runs":[{"t":"a"}]},{"indent":1,"runs":[{"t":"note"}]},)"
     R"({"list":{"type":"number"},"runs":[{"t":"b"}]})",
     "<ol>\n<li>a</li>\n</ol>\n<p>note</p>\n<ol start=\"2\">\n<li>b</li>\n</ol>\n", "1. a\n\nnote\n\n2. b\n"},
    {R"({"tag":{"type":"todo"},"runs":[{"t":"open"}]},{"tag":{"type":"todo","done":true},"runs":[{"t":"done"}]})",
     "<p><input type=\"checkbox\" disabled> open</p>\n<p><input type=\"checkbox\" checked disabled> "
     "done</p>\n",
     "- [ ] open\n- [x] done\n"},
    {R"({"tag":{"type":"important"},"runs":[{"t":"a"}]},{"tag":{"type":"tag","label":"Later"},"runs":[{"t":"b"}]})",
     "<p><span class=\"tag\">★ Important</span> a</p>\n<p><span class=\"tag\">Later</span> b</p>\n",
     "\\[★ Important\\] a\n\n\\[Later\\] b\n"},
    // A tag's shape shows its symbol; an unknown shape shows the label alone.
    {R"({"tag":{"type":"tag","label":"Idea","shape":21},"runs":[{"t":"a"}]},{"tag":{"type":"tag","shape":13},"runs":[{"t":"b"}]},)"
     R"({"tag":{"type":"tag","label":"Odd","shape":999},"runs":[{"t":"c"}]})",
     "<p><span class=\"tag\">💡 Idea</span> a</p>\n<p><span class=\"tag\">★</span> b</p>\n"
     "<p><span class=\"tag\">Odd</span> c</p>\n",
     "\\[💡 Idea\\] a\n\n\\[★\\] b\n\n\\[Odd\\] c\n"},
    {R"({"runs":[{"t":"a"}]},{"runs":[]},{"runs":[{"t":"b"}]})", "<p>a</p>\n<p>b</p>\n", "a\n\nb\n"},
};

TEST(PageRender, WritesParagraphsAndRuns) {
    for (const Case& c : kCases) {
        const pagefile::Page page = pageOf(c.paras);
        EXPECT_EQ(htmlBody(page), c.html) << c.paras;
        EXPECT_EQ(markdownBody(page), c.markdown) << c.paras;
    }
}

TEST(PageRender, EscapesHostileText) {
    const struct {
        const char* paras;
        const char* html;
        const char* markdown;
    } cases[] = {
        {R"({"runs":[{"t":"<script>alert('x')</script> & \"q\""}]})",
         "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;</p>\n",
         "\\<script\\>alert('x')\\</script\\> \\& \"q\"\n"},
        {R"~({"runs":[{"t":"- a\n# b\n1. c\n> d\n    e *f* _g_ [h](i) `j` ~k~ | \\"}]})~",
         "<p>- a<br># b<br>1. c<br>&gt; d<br>    e *f* _g_ [h](i) `j` ~k~ | \\</p>\n",
         "\\- a\\\n\\# b\\\n1\\. c\\\n\\> d\\\ne \\*f\\* \\_g\\_ \\[h\\](i) \\`j\\` \\~k\\~ \\| \\\\\n"},
        {R"~({"runs":[{"t":"x","href":"javascript:alert(1)"},{"t":"y","href":"data:text/html,<b>"},)~"
         R"({"t":"z","href":"https://e.com/\"><script>"},{"t":"m","href":" mailto:a@b.c "}]})",
         "<p>xy<a href=\"https://e.com/&quot;&gt;&lt;script&gt;\">z</a><a href=\"mailto:a@b.c\">m</a></p>\n",
         "xy[z](<https://e.com/\"\\>\\<script\\>>)[m](<mailto:a@b.c>)\n"},
        {R"~({"runs":[{"t":"c","color":"red;background:url(x)","font":"A;}body{x:y","mark":"#12345g"}]})~",
         "<p>c</p>\n", "c\n"},
    };
    for (const auto& c : cases) {
        const pagefile::Page page = pageOf(c.paras);
        EXPECT_EQ(htmlBody(page), c.html) << c.paras;
        EXPECT_EQ(markdownBody(page), c.markdown) << c.paras;
    }
    const std::string title = renderHtml({}, "<T&'\">");
    EXPECT_NE(title.find("<title>&lt;T&amp;&#39;&quot;&gt;</title>"), std::string::npos) << title;
    EXPECT_EQ(renderMarkdown({}, "#1. <T>*"), "# \\#1. \\<T\\>\\*\n");
}

TEST(PageRender, WritesTablesPicturesFilesTheDateAndTheInkNote) {
    pagefile::Page page = pageOf(
        R"({"runs":[{"t":"top"}]})",
        R"(,{"text":"a  |  b|c\nd","cells":[["a","b|c"],["d"]],"points":[{"x":0,"y":10}]},)"
        R"({"shape":"image","points":[{"x":0,"y":20}],"src":"data:image/jpeg;base64,/9j/"},)"
        R"({"shape":"freehand","points":[{"x":0,"y":0}]},{"shape":"freehand","points":[{"x":0,"y":0}]})");
    page.elements.push_back(pagefile::Attachment{{0, 0, 0, 30}, "../../etc/pass wd", "", "x"});
    page.elements.push_back(pagefile::Attachment{{0, 1, 0, 40}, "picture-1.jpg", "", "y"});
    page.pageDate = "Monday, 1 March";
    page.pageTime = "09:05";
    const std::string html = renderHtml(page, "T");
    const std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta "
        "charset=\"utf-8\">\n<title>T</title>\n</head>\n<body>\n<h1>T</h1>\n";
    EXPECT_EQ(html.substr(0, head.size()), head);
    EXPECT_TRUE(html.ends_with("</body>\n</html>\n"));
    EXPECT_EQ(htmlBody(page),
              "<p class=\"date\">Monday, 1 March 09:05</p>\n"
              "<p>top</p>\n"
              "<table>\n<tr><td>a</td><td>b|c</td></tr>\n<tr><td>d</td></tr>\n</table>\n"
              "<p><img src=\"T%20files/picture-1.jpg\" alt=\"\"></p>\n"
              "<p><a href=\"T%20files/-..-etc-pass%20wd\">-..-etc-pass wd</a></p>\n"
              "<p><a href=\"T%20files/picture-1%20%282%29.jpg\">picture-1 (2).jpg</a></p>\n"
              "<p class=\"note\">This page also holds 2 ink strokes, which the export leaves out.</p>\n");
    EXPECT_EQ(markdownBody(page),
              "Monday, 1 March 09:05\n\n"
              "top\n\n"
              "| a | b\\|c |\n| --- | --- |\n| d |  |\n\n"
              "![](T%20files/picture-1.jpg)\n\n"
              "[\\-..-etc-pass wd](T%20files/-..-etc-pass%20wd)\n\n"
              "[picture-1 (2).jpg](T%20files/picture-1%20%282%29.jpg)\n\n"
              "*This page also holds 2 ink strokes, which the export leaves out.*\n");
}

// Addresses in plain text become links; in Markdown autolinks where the link shows its own
// address. Punctuation after an address ends it.
TEST(PageRender, LinksWebAndMailAddressesInText) {
    const Case cases[] = {
        {R"({"runs":[{"t":"go to https://a.com/x?q=1&r=2."}]})",
         "<p>go to <a href=\"https://a.com/x?q=1&amp;r=2\">https://a.com/x?q=1&amp;r=2</a>.</p>\n",
         "go to <https://a.com/x?q=1&r=2>.\n"},
        {R"~({"runs":[{"t":"(www.a.com), HTTP://B.C!? mailto:a@b.c;"}]})~",
         "<p>(<a href=\"http://www.a.com\">www.a.com</a>), <a href=\"HTTP://B.C\">HTTP://B.C</a>!? "
         "<a href=\"mailto:a@b.c\">mailto:a@b.c</a>;</p>\n",
         "([www.a.com](<http://www.a.com>)), <HTTP://B.C>!? <mailto:a@b.c>;\n"},
        {R"({"runs":[{"t":"https://a<b> https://c\u00a0d"}]})",
         "<p><a href=\"https://a\">https://a</a>&lt;b&gt; <a href=\"https://c\">https://c</a>\u00a0d</p>\n",
         "<https://a>\\<b\\> <https://c>\u00a0d\n"},
        {R"({"runs":[{"t":"http:// ftp://x awww.x x@www.y https://. mailto: www."}]})",
         "<p>http:// ftp://x awww.x x@www.y https://. mailto: www.</p>\n",
         "http:// ftp://x awww.x x@www.y https://. mailto: www.\n"},
        {R"({"runs":[{"t":"https://x","href":"https://y"},{"t":" javascript:x","href":"javascript:x"}]})",
         "<p><a href=\"https://y\">https://x</a> javascript:x</p>\n",
         "[https://x](<https://y>) javascript:x\n"},
        {R"({"runs":[{"t":"see "},{"t":"https://x","b":true}]})",
         "<p>see <a href=\"https://x\"><strong>https://x</strong></a></p>\n",
         "see <strong><https://x></strong>\n"},
        {R"({"runs":[{"t":"https://a|b"}]})", "<p><a href=\"https://a|b\">https://a|b</a></p>\n",
         "[https://a\\|b](<https://a\\|b>)\n"},
        {R"({"style":"code","runs":[{"t":"https://x"}]})", "<pre>https://x</pre>\n", "```\nhttps://x\n```\n"},
    };
    for (const Case& c : cases) {
        const pagefile::Page page = pageOf(c.paras);
        EXPECT_EQ(htmlBody(page), c.html) << c.paras;
        EXPECT_EQ(markdownBody(page), c.markdown) << c.paras;
    }
}

pagefile::Page pageWith(std::string_view elements) {
    Result<pagefile::Page> page =
        pagefile::readContent(R"({"strokesByPage":[[)" + std::string(elements) + "]]}");
    EXPECT_TRUE(page.has_value()) << elements;
    return page.value_or(pagefile::Page{});
}

TEST(PageRender, WritesTheLinksOfOlderImportsInLinesAndCells) {
    const pagefile::Page page =
        pageWith(R"({"text":"see docs, www.x.org\nend","links":[{"text":"docs","href":"https://d"}]},)"
                 R"({"text":"a  |  b c","cells":[["a","b c"]],"points":[{"x":0,"y":10}],)"
                 R"("links":[{"text":"c","href":"https://c"},{"text":"a","href":"javascript:a"}]})");
    EXPECT_EQ(
        htmlBody(page),
        "<p>see <a href=\"https://d\">docs</a>, <a href=\"http://www.x.org\">www.x.org</a></p>\n<p>end</p>\n"
        "<table>\n<tr><td>a</td><td>b <a href=\"https://c\">c</a></td></tr>\n</table>\n");
    EXPECT_EQ(markdownBody(page),
              "see [docs](<https://d>), [www.x.org](<http://www.x.org>)\n\nend\n\n"
              "| a | b [c](<https://c>) |\n| --- | --- |\n");
}

// Cells with paragraphs of their own ("cellParas") are written with their formatting: in
// HTML as a paragraph's runs (blocks where a cell holds more), in Markdown inline, paragraphs
// parted by <br> and list items after their marks. Paragraphs that say another text than
// the cell's are passed over for its text.
TEST(PageRender, WritesTheFormattingInsideTableCells) {
    const pagefile::Page page = pageWith(
        R"({"text":"Name  |  x\ny  |  one\ntwo\nthree","cells":[["Name","x"],["y","one\ntwo\nthree"]],)"
        R"("points":[{"x":0,"y":10}],"cellParas":[[[{"runs":[{"t":"Na","b":true},{"t":"me","i":true}]}],)"
        R"([{"runs":[{"t":"other","s":true}]}]],[[{"runs":[{"t":"y","href":"https://y.org/"},{"t":" ","s":true}]}],)"
        R"([{"runs":[{"t":"one","s":true}]},{"list":{"type":"bullet"},"runs":[{"t":"two"}]},)"
        R"({"list":{"type":"number"},"runs":[{"t":"three"}]}]]]})");
    EXPECT_EQ(htmlBody(page),
              "<table>\n<tr><td><strong>Na</strong><em>me</em></td><td>x</td></tr>\n"
              "<tr><td><a href=\"https://y.org/\">y</a><s> </s></td><td>\n<p><s>one</s></p>\n"
              "<ul>\n<li>two</li>\n</ul>\n<ol>\n<li>three</li>\n</ol>\n</td></tr>\n</table>\n");
    EXPECT_EQ(markdownBody(page),
              "| **Na**<em>me</em> | x |\n| --- | --- |\n"
              "| [y](<https://y.org/>)  | ~~one~~<br>- two<br>1. three |\n");
}

// The page's own export holds its pictures and files, each saved under its safe name.
TEST(PageRender, EmbedsPicturesAndFilesWhenAsked) {
    pagefile::Page page;
    page.elements.push_back(pagefile::Picture{{0, 0, 0, 0}, 1, 1, "image/png", "\x89PNG"});
    page.elements.push_back(pagefile::Picture{{0, 1, 0, 1}, 1, 1, "image/png\" onerror=\"x", "hi"});
    page.elements.push_back(pagefile::Attachment{{0, 0, 0, 2}, "../\"a\".txt", "text/html", "x"});
    EXPECT_EQ(htmlBody(renderHtml(page, "T", {.embedFiles = true})),
              "<p><img src=\"data:image/png;base64,iVBORw==\" alt=\"\"></p>\n"
              "<p><img src=\"data:application/octet-stream;base64,aGk=\" alt=\"\"></p>\n"
              "<p><a download=\"--a-.txt\" href=\"data:application/octet-stream;base64,eA==\">"
              "--a-.txt</a></p>\n");
}

}  // namespace
}  // namespace notebook_export
