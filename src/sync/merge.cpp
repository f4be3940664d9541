#include "sync/merge.h"

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "json/document.h"
#include "json/writer.h"

namespace filesync {
namespace {

using std::string_view;
using List = std::vector<string_view>;

constexpr string_view kSheets = "strokesByPage";
// Top-level lists merged element by element, as the sheets are.
constexpr string_view kAttachments = "attachments";
// The extra height of each sheet: when both sides changed it, each sheet takes the taller,
// as the page does when it takes in another window's version.
constexpr string_view kPageExtra = "pageExtra";

constexpr json::WriterOptions kOptions{.escapeLineSeparators = true};

// One version, parsed, with its values written in the program's form: equal values have
// equal texts.
struct Version {
    explicit Version(json::Document parsed) : document(std::move(parsed)) {}
    json::Document document;
    // The written values the views below point into; held apart, so that moving the
    // version (a short text lies inside a string) leaves them in place.
    std::unique_ptr<const std::string> text;
    std::map<string_view, json::Value> members;
    std::map<string_view, string_view> encoded;  // of every member but the sheets
    std::vector<List> sheets;
    std::optional<List> attachments;  // when it is a list
    std::vector<string_view> keyOrder;
};

// Writes each value after the last into `out`, remembering where each one's text lies.
struct Spans {
    json::Writer out{kOptions};
    std::vector<std::pair<std::size_t, std::size_t>> spans;

    std::size_t add(json::Value value) {
        const std::size_t before = out.str().size();
        json::write(out, value);
        const bool comma = out.str()[before] == ',';
        spans.emplace_back(before + comma, out.str().size());
        return spans.size() - 1;
    }
};

Result<Version> readVersion(string_view text) {
    Result<json::Document> parsed = json::Document::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    Version v(std::move(*parsed));
    const json::Value root = v.document.root();
    const std::optional<json::Value> sheets = root.find(kSheets);
    if (!root.isObject() || !sheets || !sheets->isArray()) return makeError("not a page document");
    Spans spans;
    spans.out.beginArray();
    std::vector<std::pair<string_view, std::size_t>> memberSpans;
    std::vector<std::vector<std::size_t>> sheetSpans;
    std::optional<std::vector<std::size_t>> attachmentSpans;
    for (const auto& [key, value] : root.members()) {
        if (v.members.contains(key)) continue;  // a key given twice: the first counts
        v.members.emplace(key, value);
        v.keyOrder.push_back(key);
        if (key != kSheets) memberSpans.emplace_back(key, spans.add(value));
        if (key == kAttachments && value.isArray()) {
            attachmentSpans.emplace();
            for (std::size_t i = 0; i < value.size(); ++i) attachmentSpans->push_back(spans.add(value[i]));
        }
    }
    for (std::size_t s = 0; s < sheets->size(); ++s) {
        const json::Value sheet = (*sheets)[s];
        if (!sheet.isArray()) return makeError("not a page document");
        auto& list = sheetSpans.emplace_back();
        list.reserve(sheet.size());
        for (std::size_t e = 0; e < sheet.size(); ++e) list.push_back(spans.add(sheet[e]));
    }
    v.text = std::make_unique<const std::string>(std::move(spans.out).str());
    const auto view = [&](std::size_t i) {
        const auto [from, to] = spans.spans[i];
        return string_view(*v.text).substr(from, to - from);
    };
    for (const auto& [key, i] : memberSpans) v.encoded.emplace(key, view(i));
    const auto views = [&](const std::vector<std::size_t>& list) {
        List out;
        out.reserve(list.size());
        for (std::size_t i : list) out.push_back(view(i));
        return out;
    };
    for (const auto& list : sheetSpans) v.sheets.push_back(views(list));
    if (attachmentSpans) v.attachments = views(*attachmentSpans);
    return v;
}

// The three-way merge of one list of elements (see merge.h). Survivors of the base keep
// its order; what a side added goes after the element of the base it followed on that
// side, the two sides' additions at one place in the order of their content.
class ListMerge {
  public:
    ListMerge(const List& base, const List& ours, const List& theirs, MergeSummary& summary)
        : base_(base), summary_(summary), slots_(base.size() + 1) {
        for (std::size_t i = 0; i < base.size(); ++i) {
            Entry& e = entries_[base[i]];
            e.basePositions.push_back(static_cast<int>(i));
        }
        for (string_view k : ours) ++entries_[k].ours;
        for (string_view k : theirs) ++entries_[k].theirs;
        placeAdditions(ours, &Slot::ours);
        placeAdditions(theirs, &Slot::theirs);
    }

    List run() {
        List out;
        out.reserve(base_.size() + 16);
        std::unordered_map<string_view, int> seen;
        emitSlot(0, out);
        for (std::size_t i = 0; i < base_.size(); ++i) {
            const Entry& e = entries_[base_[i]];
            const int occurrence = seen[base_[i]]++;
            if (occurrence < e.survivors())
                out.push_back(base_[i]);
            else
                ++summary_.erased;
            emitSlot(i + 1, out);
        }
        for (const auto& [key, e] : entries_) {
            const int common = std::min(e.addedOurs(), e.addedTheirs());
            summary_.addedBoth += common;
            summary_.addedHere += e.addedOurs() - common;
            summary_.addedThere += e.addedTheirs() - common;
        }
        return out;
    }

  private:
    struct Entry {
        std::vector<int> basePositions;
        int ours = 0, theirs = 0;
        int emittedAdditions = 0;
        int inBase() const { return static_cast<int>(basePositions.size()); }
        int survivors() const { return std::min({inBase(), ours, theirs}); }
        int addedOurs() const { return std::max(0, ours - inBase()); }
        int addedTheirs() const { return std::max(0, theirs - inBase()); }
    };
    // The additions of each side after one element of the base (slot 0: before the first).
    struct Slot {
        List ours, theirs;
    };

    void placeAdditions(const List& side, List Slot::*run) {
        std::unordered_map<string_view, int> seen;
        std::size_t slot = 0;
        for (string_view k : side) {
            const Entry& e = entries_[k];
            const int occurrence = seen[k]++;
            if (occurrence < e.inBase())
                slot = static_cast<std::size_t>(e.basePositions[static_cast<std::size_t>(occurrence)]) + 1;
            else
                (slots_[slot].*run).push_back(k);
        }
    }

    void emitSlot(std::size_t at, List& out) {
        const Slot& slot = slots_[at];
        if (slot.ours.empty() && slot.theirs.empty()) return;
        const bool oursFirst = !std::ranges::lexicographical_compare(slot.theirs, slot.ours);
        int fromOurs = 0, fromTheirs = 0;
        for (bool ours : {oursFirst, !oursFirst}) {
            for (string_view k : ours ? slot.ours : slot.theirs) {
                Entry& e = entries_[k];
                if (e.emittedAdditions >= std::max(e.addedOurs(), e.addedTheirs())) continue;
                ++e.emittedAdditions;
                out.push_back(k);
                ++(ours ? fromOurs : fromTheirs);
            }
        }
        // Both sides put something new where the next element of the base was, and both
        // erased that element: it was changed on both sides.
        if (fromOurs && fromTheirs && at < base_.size()) {
            const Entry& next = entries_[base_[at]];
            if (next.ours < next.inBase() && next.theirs < next.inBase()) ++summary_.keptTwice;
        }
    }

    const List& base_;
    MergeSummary& summary_;
    std::unordered_map<string_view, Entry> entries_;
    std::vector<Slot> slots_;
};

List mergeLists(const List& base, const List& ours, const List& theirs, MergeSummary& summary) {
    return ListMerge(base, ours, theirs, summary).run();
}

// Each sheet's extra height: the larger of the two sides'.
std::string tallerSheets(json::Value ours, json::Value theirs) {
    json::Writer out(kOptions);
    out.beginArray();
    for (std::size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i) {
        const double a = i < ours.size() ? ours[i].number().value_or(0) : 0;
        const double b = i < theirs.size() ? theirs[i].number().value_or(0) : 0;
        out.value(std::max(a, b));
    }
    out.endArray();
    return std::move(out).str();
}

class DocumentMerge {
  public:
    DocumentMerge(const Version* base, const Version& ours, const Version& theirs)
        : base_(base), ours_(ours), theirs_(theirs) {
        summary_.withBase = base != nullptr;
    }

    MergedDocument run() {
        json::Writer out(kOptions, ours_.text->size() + theirs_.text->size() / 8);
        out.beginObject();
        for (string_view key : keyOrder()) {
            if (key == kSheets) {
                out.key(key);
                writeSheets(out);
            } else if (std::optional<string_view> value = memberValue(key)) {
                out.key(key);
                out.raw(*value);
            }
        }
        out.endObject();
        return {std::move(out).str(), summary_};
    }

  private:
    // The base's keys in its order, then the others in byte order.
    std::vector<string_view> keyOrder() const {
        std::vector<string_view> order;
        if (base_) order = base_->keyOrder;
        std::set<string_view> rest;
        for (const Version* v : {&ours_, &theirs_})
            for (string_view key : v->keyOrder)
                if (!base_ || !base_->members.contains(key)) rest.insert(key);
        order.insert(order.end(), rest.begin(), rest.end());
        return order;
    }

    void writeSheets(json::Writer& out) {
        out.beginArray();
        static const List none;
        const auto sheet = [](const Version* v, std::size_t s) -> const List& {
            return v && s < v->sheets.size() ? v->sheets[s] : none;
        };
        for (std::size_t s = 0; s < std::max(ours_.sheets.size(), theirs_.sheets.size()); ++s) {
            out.beginArray();
            for (string_view element :
                 mergeLists(sheet(base_, s), sheet(&ours_, s), sheet(&theirs_, s), summary_))
                out.raw(element);
            out.endArray();
        }
        out.endArray();
    }

    static std::optional<string_view> encodedIn(const Version* v, string_view key) {
        if (!v) return std::nullopt;
        const auto it = v->encoded.find(key);
        return it == v->encoded.end() ? std::nullopt : std::optional(it->second);
    }

    // The value of a member other than the sheets; none when it is to be left out.
    std::optional<string_view> memberValue(string_view key) {
        const std::optional<string_view> b = encodedIn(base_, key), o = encodedIn(&ours_, key),
                                         t = encodedIn(&theirs_, key);
        if (o == t) return o;
        if (o == b) return t;
        if (t == b) return o;
        // Changed on both sides, differently.
        if (!o || !t) return o ? o : t;
        if (key == kAttachments && ours_.attachments && theirs_.attachments && (!b || base_->attachments))
            return string_view(made_.emplace_back(mergedAttachments()));
        const json::Value ov = ours_.members.at(key), tv = theirs_.members.at(key);
        if (key == kPageExtra && ov.isArray() && tv.isArray())
            return string_view(made_.emplace_back(tallerSheets(ov, tv)));
        const std::optional<double> on = ov.number(), tn = tv.number();
        if (on && tn) return *on >= *tn ? o : t;
        return std::max(*o, *t);
    }

    std::string mergedAttachments() {
        static const List none;
        MergeSummary uncounted;
        json::Writer out(kOptions);
        out.beginArray();
        for (string_view item : mergeLists(base_ && base_->attachments ? *base_->attachments : none,
                                           *ours_.attachments, *theirs_.attachments, uncounted))
            out.raw(item);
        out.endArray();
        return std::move(out).str();
    }

    const Version* base_;
    const Version& ours_;
    const Version& theirs_;
    MergeSummary summary_;
    std::list<std::string> made_;
};

}  // namespace

Result<MergedDocument> mergeDocuments(std::optional<string_view> base, string_view ours, string_view theirs) {
    Result<Version> o = readVersion(ours);
    if (!o) return makeError("this page: " + o.error().message);
    Result<Version> t = readVersion(theirs);
    if (!t) return makeError("the other version: " + t.error().message);
    std::optional<Version> b;
    if (base)
        if (Result<Version> read = readVersion(*base)) b = std::move(*read);
    return DocumentMerge(b ? &*b : nullptr, *o, *t).run();
}

std::string describeMerge(string_view copyName, const MergeSummary& s) {
    std::string text = "merged " + std::string(copyName) + (s.withBase ? "" : " without a base") + ": " +
                       std::to_string(s.addedHere) + " added here, " + std::to_string(s.addedThere) +
                       " added there, " + std::to_string(s.erased) + " erased, " +
                       std::to_string(s.keptTwice) + " kept twice";
    if (s.addedBoth) text += ", " + std::to_string(s.addedBoth) + " added on both";
    return text;
}

}  // namespace filesync
