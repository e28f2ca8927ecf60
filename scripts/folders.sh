# Sourced by the run scripts: the documents folder as the desktop names it, and the database
# folder as the programs find it (see README); sets $documents and $database_dir.
documents=${HORALIND_DOCUMENTS_DIR:-}
if [ -z "$documents" ]; then
  dirs="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
  if [ -f "$dirs" ]; then
    documents=$(sed -n 's/^XDG_DOCUMENTS_DIR="\(.*\)"$/\1/p' "$dirs" | sed "s|\$HOME|$HOME|")
  fi
  documents=${documents:-$HOME/Documents}
fi
database_dir=${HORALIND_DATABASE_DIR:-$documents/My Horalinds}
