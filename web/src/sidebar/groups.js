/* =====================================================================
   Section groups: a section named "Group › Section" (an imported group,
   a folder in the store) is shown under a row for its group, labelled by
   the rest of its name. Nothing here touches the document.
   ===================================================================== */
export const GROUP_SEP = " › ";

// The sections in their order as items to show: { section, label } for a section, and
// { group, path, items } for a group, placed where its first section is. `path` is the
// group's full name ("A › B"); nested groups nest.
export function groupSections(sections, prefix = "") {
  const out = [],
    groups = new Map();
  for (const section of sections) {
    const rest = section.name.slice(prefix.length),
      at = rest.indexOf(GROUP_SEP);
    if (at <= 0 || at + GROUP_SEP.length >= rest.length) {
      out.push({ section, label: rest });
      continue;
    }
    const group = rest.slice(0, at);
    if (!groups.has(group)) {
      const item = { group, path: prefix + group, members: [] };
      groups.set(group, item);
      out.push(item);
    }
    groups.get(group).members.push(section);
  }
  for (const item of groups.values()) {
    item.items = groupSections(item.members, item.path + GROUP_SEP);
    delete item.members;
  }
  return out;
}
