#!/usr/bin/env python3
"""Moves each factory program's "Master Volume" towards the bank's loudness.

    tools/level_factory_programs.py out/sound-report/report.csv [resources/factory_programs.txt]

Reads the sound report's CSV (phrase loudness, true peak, 8-note chord peak)
and rewrites "Master Volume" in each measured program's section of the
factory text. The master level is a plain gain on the display value, so a
change of d dB multiplies it by 10^(d/20). The step is held back where the
louder program would break the true-peak limit or the 8-note chord at full
velocity would reach full scale; a program that needs more than the knob
offers is named, so its oscillator levels can be raised by hand.
Programs without a [program N] section (placeholders) are left alone.
"""
import csv
import math
import re
import sys

TARGET_LUFS = -20.0
EFFECTS_TARGET_LUFS = -22.0  # effects and textures may sit lower; aim inside their window
TRUE_PEAK_CEILING_DBTP = -1.5
CHORD_PEAK_CEILING = 0.93
MAX_VOLUME = 100.0
MIN_STEP_DB = 0.3  # closer than this is close enough; saves churn


def read_report(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def allowed_gain_db(row):
    loudness = float(row["loudness LUFS"]) if row["loudness LUFS"] != "silent" else -200.0
    target = EFFECTS_TARGET_LUFS if row["category"] == "effects and textures" else TARGET_LUFS
    wanted = target - loudness
    peak_room = TRUE_PEAK_CEILING_DBTP - float(row["true peak dBTP"])
    chord = float(row["8-note chord peak"])
    chord_room = 20 * math.log10(CHORD_PEAK_CEILING / chord) if chord > 0 else 60.0
    return min(wanted, peak_room, chord_room), wanted


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    report = read_report(argv[1])
    text_path = argv[2] if len(argv) > 2 else "resources/factory_programs.txt"
    lines = open(text_path).read().split("\n")

    sections = {}  # program -> (header line index, end line index)
    header = re.compile(r"^\[program (\d+)\]")
    starts = [(i, int(m.group(1))) for i, line in enumerate(lines) if (m := header.match(line))]
    other = [i for i, line in enumerate(lines) if line.startswith("[") and not header.match(line)]
    for i, (start, program) in enumerate(starts):
        ends = [s for s, _ in starts[i + 1:]] + [o for o in other if o > start] + [len(lines)]
        sections[program] = (start, min(ends))

    changes = []
    inserts = []  # (line index, text)
    for row in report:
        program = int(row["program"])
        if program not in sections:
            continue
        gain_db, wanted_db = allowed_gain_db(row)
        if abs(gain_db) < MIN_STEP_DB:
            continue
        start, end = sections[program]
        volume_line = next((i for i in range(start + 1, end) if lines[i].startswith("Master Volume")), None)
        current = float(lines[volume_line].split("=")[1]) if volume_line is not None else 50.0
        new = min(MAX_VOLUME, current * 10 ** (gain_db / 20))
        new = round(new, 1)
        note = ""
        if gain_db < wanted_db - 0.5:
            note = " (held back by peak or chord headroom)"
        if new >= MAX_VOLUME and current * 10 ** (gain_db / 20) > MAX_VOLUME:
            note = " (needs more than the knob: raise the oscillator levels)"
        changes.append(f"{program:3d} {row['name']:<24} {current:6.1f} -> {new:6.1f} ({gain_db:+.1f} dB){note}")
        if volume_line is not None:
            lines[volume_line] = f"Master Volume = {new:g}"
        else:
            inserts.append((start + 1, f"Master Volume = {new:g}"))
    for index, text in sorted(inserts, reverse=True):
        lines.insert(index, text)
    open(text_path, "w").write("\n".join(lines))
    print("\n".join(changes) if changes else "every measured program is at its level")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
