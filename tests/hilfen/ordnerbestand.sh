# What a folder holds, to compare before and after: every entry below it with its type, mode, size and modification
# time, then the hash of every file. The folder's own times are left out (a write test creates and deletes a file
# in it).
#   source "$(dirname "$0")/hilfen/ordnerbestand.sh"
#   vorher="$(ordnerbestand "$daten")"; ...; [ "$(ordnerbestand "$daten")" = "$vorher" ] || fehler "geaendert"

# ordnerbestand <folder>: the listing on standard output; a folder that does not exist gives "fehlt".
ordnerbestand() {
  [ -d "$1" ] || { echo "fehlt"; return 0; }
  (
    cd "$1"
    find . -mindepth 1 -printf '%y %m %s %T@ %p\n' | LC_ALL=C sort -k5
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum
  )
}

# sicherung_fertig <folder>: the automatic backup that a program makes right after its start (its server already
# answers then) lies in the folder, and nothing of its writing is left; for `warte_bis` before a first listing.
sicherung_fertig() {
  compgen -G "$1/automatische-sicherungen/*/auto-backup_*.zip" >/dev/null &&
    ! compgen -G "$1/automatische-sicherungen/*/.*.tmp" >/dev/null &&
    ! compgen -G "$1/.arbeitsordner/zuq_backup_*" >/dev/null
}
