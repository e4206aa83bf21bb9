# Sourced by the scripts that start Wine: exports the shared settings of scripts/wine.env, and
# offers quen_private_prefix. A setting already in the environment is kept, so that a caller can
# turn on Wine's debug channels for one run (WINEDEBUG=+seh scripts/run.sh).
quen_wine_env_file="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine.env"
while IFS='=' read -r quen_key quen_value; do
    case "$quen_key" in ''|'#'*) continue ;; esac
    if [ -z "${!quen_key+set}" ]; then export "$quen_key=$quen_value"; fi
done < "$quen_wine_env_file"
unset quen_key quen_value

# quen_private_prefix SOURCE DEST: a prefix of its own at DEST (made afresh) that shares SOURCE's
# drive C through a symbolic link and copies its registry, so that it gets its own wineserver.
# Ending that server (wineserver -k) ends only the programs started on DEST, never a game or a
# test that another run started on SOURCE. Fails, making nothing, when SOURCE is no prefix.
quen_private_prefix() {
    local source="$1" dest="$2" name drive
    if [ ! -f "$source/system.reg" ] || [ ! -d "$source/drive_c" ]; then
        echo "no Wine prefix at $source: make it first with scripts/wine-prefix.sh $source" >&2
        return 1
    fi
    drive="$(cd "$source/drive_c" && pwd -P)" || return 1
    rm -rf "$dest"
    mkdir -p "$dest/dosdevices"
    for name in "$source"/*.reg "$source"/.update-timestamp; do
        [ -f "$name" ] && cp -p "$name" "$dest/"
    done
    ln -s "$drive" "$dest/drive_c"
    ln -s ../drive_c "$dest/dosdevices/c:"
    ln -s / "$dest/dosdevices/z:"
}
