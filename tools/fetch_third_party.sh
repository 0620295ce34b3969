#!/usr/bin/env bash
# Fetches the Debian source packages the Windows build compiles into third_party/ (cached).
#
# The deb-src entries are derived from this machine's own apt sources, so the
# same mirror serves both; apt runs on a private state folder and leaves the
# system's lists alone. Afterwards the generated sources are made once: the
# SQLite amalgamation (host cc, make and tclsh) and RE2's Unicode and Perl
# tables (perl, python3-six and the unicode-data package).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$root/third_party"
apt_dir="$dest/.apt"
packages=(sqlite3 re2 nlohmann-json3 cpp-httplib googletest)

source_dir() { compgen -G "$dest/$1-[0-9]*/" | head -n 1 | sed 's:/$::'; }

codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# One-line entries: "deb [options] uri suite components..." become deb-src. Only
# the release's own suites (bookworm, bookworm-updates, bookworm-security) are
# kept: other vendors' repositories ship no sources.
one_line_entries() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v code="$1" '
      $1 == "deb" {
        i = 2
        opts = ""
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i " "; i++ }
        uri = $(i); suite = $(i + 1)
        if (suite != code && index(suite, code "-") != 1) next
        line = "deb-src " opts uri " " suite
        for (j = i + 2; j <= NF && $j !~ /^#/; j++) line = line " " $j
        print line
      }' "$f"
  done
}

# deb822 stanzas: each enabled stanza of Types deb becomes a deb-src stanza with
# the same URIs, components and keyring, keeping only the release's suites.
deb822_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v code="$1" '
      function flush(   n, parts, i, kept) {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no" && uris != "") {
          n = split(suites, parts, " ")
          kept = ""
          for (i = 1; i <= n; i++)
            if (parts[i] == code || index(parts[i], code "-") == 1) kept = kept " " parts[i]
          if (kept != "") {
            print "Types: deb-src"
            print "URIs: " uris
            print "Suites:" kept
            print "Components: " comps
            if (signed != "") print "Signed-By: " signed
            print ""
          }
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "components") comps = value
        else if (key == "signed-by") signed = value
        else if (key == "enabled") enabled = value
      }
      END { flush() }' "$f"
  done
}

# Runs apt-get on the private state folder, its output kept in a log named $1.
private_apt() {
  local log="$apt_dir/$1.log"
  shift
  apt-get -q \
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" \
    -o "Dir::Etc::SourceParts=$apt_dir/parts" \
    -o "Dir::State::Lists=$apt_dir/lists" \
    -o "Dir::Cache::Archives=$apt_dir/archives" \
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" \
    -o "APT::Sandbox::User=root" \
    "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    exit 1
  }
}

fetch() {
  local code
  code="$(codename)"
  if [ -z "$code" ]; then
    echo "fetch_third_party: no VERSION_CODENAME in /etc/os-release" >&2
    exit 1
  fi
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts"
  one_line_entries "$code" >"$apt_dir/sources.list"
  deb822_entries "$code" >"$apt_dir/parts/derived.sources"
  if ! grep -q . "$apt_dir/sources.list" "$apt_dir/parts/derived.sources"; then
    echo "fetch_third_party: no Debian $code entry found in the apt sources" >&2
    exit 1
  fi
  echo "fetch_third_party: updating source lists"
  private_apt update update
  local p
  for p in "$@"; do
    echo "fetch_third_party: $p"
    # --only-source: the source package of that name, not the one building a binary so named.
    (cd "$dest" && private_apt "source-$p" --only-source source "$p")
  done
  rm -f "$dest"/*.dsc "$dest"/*.tar.* "$dest"/*.diff.gz
}

fetch_missing() {
  local missing=() p
  for p in "${packages[@]}"; do [ -n "$(source_dir "$p")" ] || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then fetch "${missing[@]}"; fi
}

# Debian ships SQLite's full source tree; the amalgamation is one make target.
prepare_sqlite() {
  local out="$dest/sqlite-amalgamation"
  [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] && return
  echo "fetch_third_party: making the SQLite amalgamation"
  local src work
  src="$(source_dir sqlite3)"
  work="$(mktemp -d)"
  (cd "$work" && "$src/configure" --disable-tcl >build.log 2>&1 && make sqlite3.c >>build.log 2>&1) || {
    cat "$work/build.log" >&2
    exit 1
  }
  mkdir -p "$out"
  cp "$work/sqlite3.c" "$work/sqlite3.h" "$out/"
  rm -rf "$work"
}

# The +dfsg tree leaves out RE2's generated tables; Debian rebuilds them the same way.
prepare_re2() {
  local src
  src="$(source_dir re2)/re2"
  make_table "$src/perl_groups.cc" perl make_perl_groups.pl
  make_table "$src/unicode_casefold.cc" python3 make_unicode_casefold.py
  make_table "$src/unicode_groups.cc" python3 make_unicode_groups.py
}

# make_table OUTPUT COMMAND...: runs the generator in OUTPUT's folder unless OUTPUT exists.
make_table() {
  local out="$1"
  shift
  [ -f "$out" ] && return
  echo "fetch_third_party: making $(basename "$out")"
  (cd "$(dirname "$out")" && "$@" >"$out.tmp")
  mv "$out.tmp" "$out"
}

mkdir -p "$dest"
fetch_missing
prepare_sqlite
prepare_re2
echo "third_party: ready"
