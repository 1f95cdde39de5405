// The Mods provider fills its records' texts itself: every text field of a
// fetched record is terminated at the end of its field before the screens
// read it.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/screens/fixed_text.h"

// The overload is picked by the record's type, so callers use one name for all records. Text that
// ends earlier in its field reads the same afterwards; text that fills the field loses its last
// character, so an 8-byte field holding "ABCDEFGH" reads "ABCDEFG".
inline void kui_terminate_record(KestrelLauncherCModFeature& f) {
  kui_fixed_terminate(f.id);
  kui_fixed_terminate(f.package_id);
  kui_fixed_terminate(f.package_version);
  kui_fixed_terminate(f.package_name);
  kui_fixed_terminate(f.name);
  kui_fixed_terminate(f.author);
  // Goes over the whole array and not just the filled links, so the result does not depend on the
  // provider's link count.
  for (KestrelLauncherCModAuthorLink& l : f.author_links) {
    kui_fixed_terminate(l.name);
    kui_fixed_terminate(l.url);
  }
  kui_fixed_terminate(f.description);
  kui_fixed_terminate(f.source_name);
  kui_fixed_terminate(f.source_url);
  kui_fixed_terminate(f.group);
  kui_fixed_terminate(f.status);
}

// A text field added to the package record needs a line here too, since the packages page passes
// these fields to strcmp and "%s".
inline void kui_terminate_record(KestrelLauncherCModPackage& p) {
  kui_fixed_terminate(p.id);
  kui_fixed_terminate(p.version);
  kui_fixed_terminate(p.display_name);
  kui_fixed_terminate(p.author);
  for (KestrelLauncherCModAuthorLink& l : p.author_links) {
    kui_fixed_terminate(l.name);
    kui_fixed_terminate(l.url);
  }
  kui_fixed_terminate(p.description);
  kui_fixed_terminate(p.licence);
  kui_fixed_terminate(p.source_name);
  kui_fixed_terminate(p.source_url);
  kui_fixed_terminate(p.status);
}

// The value is compared and copied as a string by the option rows, so this must run before they
// draw.
inline void kui_terminate_record(KestrelLauncherCModOption& o) {
  kui_fixed_terminate(o.key);
  kui_fixed_terminate(o.label);
  kui_fixed_terminate(o.description);
  kui_fixed_terminate(o.group);
  kui_fixed_terminate(o.value);
  kui_fixed_terminate(o.default_value);
}

inline void kui_terminate_record(KestrelLauncherCModChoice& c) {
  kui_fixed_terminate(c.value);
  kui_fixed_terminate(c.label);
}

// The terminated version text is both the combo entry's label and the argument handed back to
// select.
inline void kui_terminate_record(KestrelLauncherCModVersion& v) { kui_fixed_terminate(v.version); }

// Used for load failures, whose subject and message are drawn as text.
inline void kui_terminate_record(KestrelLauncherCModIssue& i) {
  kui_fixed_terminate(i.subject);
  kui_fixed_terminate(i.message);
  kui_fixed_terminate(i.other_package_id);
  kui_fixed_terminate(i.other_feature_id);
}

inline void kui_terminate_record(KestrelLauncherCModResource& r) {
  kui_fixed_terminate(r.key);
  kui_fixed_terminate(r.label);
  kui_fixed_terminate(r.description);
  kui_fixed_terminate(r.path);
  kui_fixed_terminate(r.state_text);
  kui_fixed_terminate(r.file_patterns);
  kui_fixed_terminate(r.file_description);
  kui_fixed_terminate(r.kind);
}

inline void kui_terminate_record(KestrelLauncherCModPreset& p) {
  kui_fixed_terminate(p.id);
  kui_fixed_terminate(p.name);
  kui_fixed_terminate(p.description);
}
