#!/usr/bin/env bash
# Sourced by the run scripts after the build: goes through the settings as a new user must.
#  1. no reports database in the database folder (Horalind3.mdb or HoralindConnection.txt):
#     HLCommonSettings, where the organisation's lists are set up and the database is made;
#  2. no personal settings yet: HLPersonalSettings, where the user ticks the values wanted.
# Later runs pass straight on. Needs $build; sets $bin. The HORALIND_* variables of README
# apply.
bin="$build/bin"

# The places the programs use (see README).
. "$(dirname "${BASH_SOURCE[0]}")/folders.sh"
registry=${HORALIND_REGISTRY_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/horalind-registry}
settings="$registry/HKEY_CURRENT_USER/Software/Veltrani/Horalind for Outlook/Settings/values.json"

has_database() { [ -f "$database_dir/Horalind3.mdb" ] || [ -s "$database_dir/HoralindConnection.txt" ]; }
has_personal_settings() { [ -f "$settings" ] && grep -q '"ReportChoice"' "$settings"; }

if ! has_database; then
  echo "No reports database in $database_dir yet: set up the common settings (HLCommonSettings)."
  "$bin/HLCommonSettings" || true
  if ! has_database; then
    echo "The common settings were not saved, so there is no reports database; run this again to set it up." >&2
    exit 1
  fi
fi
if ! has_personal_settings; then
  echo "No personal settings yet: choose your values (HLPersonalSettings)."
  "$bin/HLPersonalSettings" False || true
  if ! has_personal_settings; then
    echo "The personal settings were not saved; run this again to choose them." >&2
    exit 1
  fi
fi
