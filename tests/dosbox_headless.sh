# Sourced by the DOSBox scripts: DOSBox 0.74 without a window or sound, a folder as C:.
#
#   dosbox_conf FILE LINE...             writes FILE: no sound, then the lines given
#   dosbox_headless CONF DIR SECONDS OUT runs DIR's RUN.BAT from C:, DOSBox's output to OUT
command -v dosbox >/dev/null || { echo "dosbox is needed"; exit 1; }

dosbox_conf() {
  local file=$1
  shift
  { printf '[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n'; printf '%s\n' "$@"; } >"$file"
}

dosbox_headless() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$3" \
    dosbox -conf "$1" -c "mount c $2" -c "c:" -c "RUN.BAT" >"$4" 2>&1
}
