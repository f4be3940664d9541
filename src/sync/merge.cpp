/*
 * Merges page documents in three steps. mergeDocuments reads the texts into PageVersions,
 * DocumentMerge walks their top-level keys, and ListMerge combines each sheet and the attachments
 * by counting equal elements; other members are settled by comparing both sides with the base.
 * Elements and values travel as views into the input texts or the PageVersions, so these must live
 * until the writer has produced the result. One MergeSummary collects the counts of all sheets on
 * the way.
 */
#include "sync/merge.h"

#include <algorithm>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "json/document.h"
#include "json/writer.h"
#include "sync/page_version.h"

namespace filesync {
namespace {

using std::string_view;
using List = ElementList;

// The extra height of each sheet: when both sides changed it, each sheet takes the taller,
// as the page does when it takes in another window's version.
constexpr string_view kPageExtra = "pageExtra";

constexpr json::WriterOptions kOptions{.escapeLineSeparators = true};

// Versions larger than this together are read on threads of their own.
constexpr std::size_t kReadApart = 1 << 20;

// The three-way merge of one list of elements (see merge.h). Survivors of the base keep
// its order; what a side added goes after the element of the base it followed on that
// side, the two sides' additions at one place in the order of their content.
class ListMerge {
  public:
    // Base positions are recorded before placeAdditions runs, since it tells an addition from a
    // base element by them. There is one slot more than base elements: slot 0 comes before the
    // first, slot i + 1 after element i.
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

    // Walks the base once, putting out survivors and the additions between them. Base [A,B,C],
    // ours [A,X,C] and theirs [A,B,C,Y] give [A,X,C,Y]: B is erased, X comes from slot 1 and Y
    // from slot 3.
    List run() {
        List out;
        out.reserve(base_.size() + 16);
        std::unordered_map<string_view, int> seen;
        emitSlot(0, out);
        for (std::size_t i = 0; i < base_.size(); ++i) {
            const Entry& e = entries_[base_[i]];
            const int occurrence = seen[base_[i]]++;
            // Equal elements are told apart only by count: of three in the base, with two left on
            // one side and three on the other, the first two stay and the third counts as erased.
            if (occurrence < e.survivors())
                out.push_back(base_[i]);
            else
                ++summary_.erased;
            // Done for an erased element too, so that what was added after it keeps its place.
            emitSlot(i + 1, out);
        }
        for (const auto& [key, e] : entries_) {
            // With two equal additions here and three there, two count as added on both and one as
            // added there.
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
        // Shared by all slots, so an element both sides added at different places is not put out
        // twice.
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

    // The nth occurrence of an element on a side stands for its nth occurrence in the base; those
    // beyond the base's count are additions. With base [A,B] and side [A,X,B,A], X goes to slot 1
    // and the second A to slot 2. If the side reordered elements, the slot can also move
    // backwards.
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
        // The smaller list goes first, whichever side it is on; if the lists are equal, the order
        // makes no difference.
        const bool oursFirst = !std::ranges::lexicographical_compare(slot.theirs, slot.ours);
        int fromOurs = 0, fromTheirs = 0;
        for (bool ours : {oursFirst, !oursFirst}) {
            for (string_view k : ours ? slot.ours : slot.theirs) {
                Entry& e = entries_[k];
                // The larger of the two counts is the limit: X added once on each side comes out
                // once, twice here and once there comes out twice.
                if (e.emittedAdditions >= std::max(e.addedOurs(), e.addedTheirs())) continue;
                ++e.emittedAdditions;
                out.push_back(k);
                ++(ours ? fromOurs : fromTheirs);
            }
        }
        // Both sides put something new where the next element of the base was, and both
        // erased that element: it was changed on both sides.
        if (fromOurs && fromTheirs && at < base_.size()) {
            // Slot `at` lies just before base element `at`. With base [A,B,C], ours [A,X,C] and
            // theirs [A,Y,C], slot 1 gives X and Y while both sides lack B, so one element was
            // kept twice. The same X on both sides does not count, as its second occurrence was
            // skipped above.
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
        // A sheet missing from one list, or an entry that is not a number, counts as 0: [0,100]
        // and [50] give [50,100].
        const double a = i < ours.size() ? ours[i].number().value_or(0) : 0;
        const double b = i < theirs.size() ? theirs[i].number().value_or(0) : 0;
        out.value(std::max(a, b));
    }
    out.endArray();
    return std::move(out).str();
}

std::optional<string_view> valueIn(const PageVersion* v, string_view key) {
    const PageVersion::Member* m = v ? v->member(key) : nullptr;
    return m ? std::optional(m->value) : std::nullopt;
}

class DocumentMerge {
  public:
    DocumentMerge(const PageVersion* base, const PageVersion& ours, const PageVersion& theirs)
        : base_(base), ours_(ours), theirs_(theirs) {
        summary_.withBase = base != nullptr;
    }

    MergedDocument run(std::size_t expectedBytes) {
        json::Writer out(kOptions, expectedBytes);
        out.beginObject();
        for (string_view key : keyOrder()) {
            if (key == kSheetsKey) {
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
        if (base_)
            for (const auto& m : base_->members()) order.push_back(m.key);
        // The set drops keys both sides share and sorts the rest, so neither side's own order
        // shows in the result.
        std::set<string_view> rest;
        for (const PageVersion* v : {&ours_, &theirs_})
            for (const auto& m : v->members())
                if (!base_ || !base_->member(m.key)) rest.insert(m.key);
        order.insert(order.end(), rest.begin(), rest.end());
        return order;
    }

    void writeSheets(json::Writer& out) {
        static const ElementList none;
        const auto sheet = [](const PageVersion* v, std::size_t s) -> const ElementList& {
            return v && s < v->sheets().size() ? v->sheets()[s] : none;
        };
        out.beginArray();
        // Sheets pair up by index, and one a side lacks reads as empty: there the base's elements
        // count as erased, while the other side's additions stay.
        for (std::size_t s = 0; s < std::max(ours_.sheets().size(), theirs_.sheets().size()); ++s) {
            out.beginArray();
            for (string_view element :
                 mergeLists(sheet(base_, s), sheet(&ours_, s), sheet(&theirs_, s), summary_))
                out.raw(element);
            out.endArray();
        }
        out.endArray();
    }

    // The value of a member other than the sheets; none when it is to be left out.
    std::optional<string_view> memberValue(string_view key) {
        const std::optional<string_view> b = valueIn(base_, key), o = valueIn(&ours_, key),
                                         t = valueIn(&theirs_, key);
        // The texts can be compared directly because PageVersion holds values in the writer's
        // form. A missing member counts as a value too: removed on one side and unchanged on the
        // other, it stays removed; removed on one and changed on the other, the change is kept.
        if (o == t) return o;
        if (o == b) return t;
        if (t == b) return o;
        // Changed on both sides, differently.
        if (!o || !t) return o ? o : t;
        // A base value that is not a list rules out the list merge; `b` is set only when there is
        // a base, which guards the dereference.
        if (key == kAttachmentsKey && ours_.attachments() && theirs_.attachments() &&
            (!b || base_->attachments()))
            return string_view(made_.emplace_back(mergedAttachments()));
        Result<json::Document> ov = json::Document::parse(*o), tv = json::Document::parse(*t);
        if (ov && tv) {
            if (key == kPageExtra && ov->root().isArray() && tv->root().isArray())
                return string_view(made_.emplace_back(tallerSheets(ov->root(), tv->root())));
            // Compared as numbers because as texts "9" would beat "10".
            const std::optional<double> on = ov->root().number(), tn = tv->root().number();
            if (on && tn) return *on >= *tn ? o : t;
        }
        // The greater text in byte order wins, which does not depend on which side holds it.
        return std::max(*o, *t);
    }

    std::string mergedAttachments() {
        static const ElementList none;
        // Keeps attachments out of the summary, which counts sheet elements only.
        MergeSummary uncounted;
        json::Writer out(kOptions);
        out.beginArray();
        const ElementList& base = base_ && base_->attachments() ? *base_->attachments() : none;
        for (string_view item : mergeLists(base, *ours_.attachments(), *theirs_.attachments(), uncounted))
            out.raw(item);
        out.endArray();
        return std::move(out).str();
    }

    const PageVersion* base_;
    const PageVersion& ours_;
    const PageVersion& theirs_;
    MergeSummary summary_;
    // Owns the values built during the merge. A list keeps each string in place as more are added,
    // so the views memberValue returned stay valid.
    std::list<std::string> made_;
};

}  // namespace

Result<MergedDocument> mergeDocuments(std::optional<string_view> base, string_view ours, string_view theirs) {
    // Large versions are read at the same time, each on a thread of its own.
    const bool large = ours.size() + theirs.size() > kReadApart;
    // Deferred reads run on the calling thread when get() is called, sparing small versions the
    // threads.
    const auto launch = large ? std::launch::async : std::launch::deferred;
    auto theirsRead = std::async(launch, [&] { return PageVersion::read(theirs); });
    // A missing base becomes an error here, so that it and an unreadable one both end as a null
    // base below.
    auto baseRead = std::async(launch, [&] { return base ? PageVersion::read(*base) : makeError("none"); });
    Result<PageVersion> o = PageVersion::read(ours);
    Result<PageVersion> t = theirsRead.get();
    Result<PageVersion> b = baseRead.get();
    if (!o) return makeError("this page: " + o.error().message);
    if (!t) return makeError("the other version: " + t.error().message);
    return DocumentMerge(b ? &*b : nullptr, *o, *t).run(std::max(ours.size(), theirs.size()) + 1024);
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
