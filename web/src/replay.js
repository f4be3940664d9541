// Replays edits (see applyChange) on another version of the page: an added element is
// added unless that version has it already, a removed one is removed, a replaced one is
// replaced where it still is. An edit of an element that version no longer has keeps
// the edited element beside what that version holds. Answers how many were kept so.
export function replayEdits(doc, edits) {
  const key = (e) => JSON.stringify(e);
  let kept = 0;
  for (const ed of edits) {
    while (doc.strokesByPage.length <= ed.s) doc.strokesByPage.push([]);
    const list = doc.strokesByPage[ed.s];
    const at = ed.before === null ? -1 : list.findIndex((e) => key(e) === ed.before);
    const present = ed.after !== null && list.some((e) => key(e) === ed.after);
    if (ed.after === null) {
      if (at >= 0) list.splice(at, 1);
    } else if (present) {
      if (at >= 0) list.splice(at, 1);
    } else if (ed.before === null) list.splice(Math.min(ed.i, list.length), 0, JSON.parse(ed.after));
    else if (at >= 0) list[at] = JSON.parse(ed.after);
    else {
      list.push(JSON.parse(ed.after));
      kept++;
    }
  }
  return kept;
}
// The taller of two heights of each sheet: the document's and `mine` (another version's
// pageExtra), so that what either version grew for stays on the page. Answers whether a
// sheet of the document grew.
export function takeTallerHeights(doc, mine) {
  mine = Array.isArray(mine) ? mine : [];
  const theirs = Array.isArray(doc.pageExtra) ? doc.pageExtra : [];
  const height = (list, i) => Number(list[i]) || 0;
  const grew = doc.strokesByPage.some((_, i) => height(mine, i) > height(theirs, i));
  if (mine.length || theirs.length)
    doc.pageExtra = doc.strokesByPage.map((_, i) => Math.max(height(mine, i), height(theirs, i)));
  return grew;
}
