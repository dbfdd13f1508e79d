"""examples/fmu/sweep.py as a user meets it.

- A sweep on a local Dask cluster of 2 workers whose grid holds invalid runs (J = 0) and failing
  ones (a load of 1e16 Nm, which the FMU cannot follow from its first step) keeps every other run:
  their rows agree with the same runs made one by one in this process, bit for bit; the invalid
  rows name the parameter, the failed ones carry the FMU's error; the terminal shows a line per
  finished run and the table; the exit status says that runs were lost; the FMU's bytes appear in
  no log.
- A pull-in counts only when the speed stayed synchronous long enough before the stop time: the
  line start with J = 0.0195 passes through synchronism at 0.982 s and slips on; run to 1 s it has
  no pull-in, run to 2 s its pull-in is at 1.1985 s.
- --help names every option; a missing FMU is said before any cluster starts.

    sweep_example_test.py --fmu quorlen_pmsm.fmu --examples DIR --work DIR [--skip-because TEXT]
Exit status 0 passed, 1 failed, 77 skipped.
"""
import csv
import math
import os
import subprocess
import sys

from example_test import Failure, arguments, check

INERTIAS, LOADS, STOP, HOLD = (0.0, 0.005, 0.01), (0.0, 1.0, 1e16), 0.5, 0.1
# J = 0.005 pulls in at 0.37 s, J = 0.01 at 0.62 s (both loads): one synchronised, one not by 0.5 s.
EXPECTED_STATUS = {0.0: "invalid", 0.005: "synchronised", 0.01: "not synchronised"}


def run_script(folder, *options):
    return subprocess.run([sys.executable, os.path.join(folder, "sweep.py"), *options], capture_output=True,
                          text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"), timeout=600)


def read_table(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def number(text):
    return math.nan if text == "" else float(text)


def check_sweep_keeps_the_good_runs(folder, fmu_path, work, sweep, quorlen_fmu):
    out = os.path.join(work, "sweep")
    run = run_script(folder, "--fmu", fmu_path, "--workers", "2", "--inertias", ",".join(map(str, INERTIAS)),
                     "--loads", ",".join(map(str, LOADS)), "--stop-time", str(STOP), "--hold", str(HOLD),
                     "--out", out)
    said = run.stdout + run.stderr
    check(run.returncode == 1, f"sweep.py exited with {run.returncode}, not 1 for lost runs:\n{said}")
    check("b'PK" not in said and "\\x03\\x04" not in said, f"the FMU's bytes are in the log:\n{said[:3000]}")
    check(os.path.getsize(out + ".png") > 0, "no plot")
    table = read_table(out + ".csv")
    check(len(table) == len(INERTIAS) * len(LOADS) and list(table[0]) == sweep.COLUMNS,
          f"the table has columns {list(table[0]) if table else None} and {len(table)} rows")
    check(sum(line.startswith("[") and f"/{len(table)}]" in line for line in run.stderr.splitlines()) == len(table),
          f"no progress line per run:\n{run.stderr}")
    with open(fmu_path, "rb") as file:
        fmu_bytes = file.read()
    parameters = quorlen_fmu.line_start_parameters()
    for row, (J, load) in zip(table, [(J, load) for J in INERTIAS for load in LOADS]):
        where = f"J = {J:g}, load = {load:g}"
        check(number(row["J"]) == J and number(row["load"]) == load, f"row {row} is not the grid's {where}")
        check(any(line.split()[:3] == [f"{J:g}", f"{load:g}", row["status"].split()[0]]
                  for line in run.stdout.splitlines()), f"the terminal's table lacks {where}:\n{run.stdout}")
        if J == 0.0:
            check(row["status"] == "invalid" and "J = 0" in row["message"], f"{where}: {row}")
        elif load == 1e16:
            check(row["status"] == "failed" and "fmi2DoStep" in row["message"], f"{where}: {row}")
        else:
            check(row["status"] == EXPECTED_STATUS[J], f"{where}: {row}")
            single = sweep.run_one(fmu_bytes, parameters, J, load, STOP, HOLD)
            # The table keeps 12 digits; the same runs give the same doubles, so their 12 digits agree.
            for name in sweep.NUMBERS:
                written, expected = number(row[name]), float(f"{single[name]:.12g}")
                check(written == expected or (math.isnan(written) and math.isnan(expected)),
                      f"{where}: the sweep gives {name} {written}, the single run {expected}")
    return len(table)


def check_pull_in_needs_a_held_synchronism(fmu_bytes, sweep, quorlen_fmu):
    parameters = quorlen_fmu.line_start_parameters()
    short = sweep.run_one(fmu_bytes, parameters, 0.0195, 0.0, 1.0, HOLD)
    check(short["status"] == "not synchronised" and math.isnan(short["pull_in_time"])
          and "0.982" in short["message"], f"J = 0.0195 to 1 s: {short}")
    long = sweep.run_one(fmu_bytes, parameters, 0.0195, 0.0, 2.0, HOLD)
    check(long["status"] == "synchronised" and abs(long["pull_in_time"] - 1.1985) < 1e-3,
          f"J = 0.0195 to 2 s: {long}")


def check_help_and_a_missing_fmu(folder, work):
    run = run_script(folder, "--help")
    # Each option's entry: its line and the indented lines below it; the explanation is the words
    # after the option and its value's name.
    entries, entry = {}, None
    for line in run.stdout.split("options:")[-1].splitlines():
        if line.startswith("  -"):
            entry = entries.setdefault(line.split()[0].rstrip(","), [])
            line = " ".join(line.split()[2:])
        if entry is not None:
            entry.extend(line.split())
    for option in ("--fmu", "--scheduler", "--workers", "--inertias", "--loads", "--stop-time", "--hold", "--out"):
        check(run.returncode == 0 and len(entries.get(option, [])) >= 4,
              f"--help does not explain {option}:\n{run.stdout}")
    missing = os.path.join(work, "none.fmu")
    run = run_script(folder, "--fmu", missing)
    check(run.returncode == 2 and f"no FMU at {missing}" in run.stderr and "distributed" not in run.stderr,
          f"a missing FMU: exit {run.returncode}\n{run.stderr}")


def main():
    args = arguments()
    folder = args.folder
    import quorlen_fmu
    import sweep

    with open(args.fmu, "rb") as file:
        fmu_bytes = file.read()
    try:
        runs = check_sweep_keeps_the_good_runs(folder, args.fmu, args.work, sweep, quorlen_fmu)
        check_pull_in_needs_a_held_synchronism(fmu_bytes, sweep, quorlen_fmu)
        check_help_and_a_missing_fmu(folder, args.work)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    print(f"{runs} runs on Dask: the good ones agree with the single runs, the invalid and failed ones are rows;"
          " pull-in held; --help and a missing FMU")
    return 0


if __name__ == "__main__":
    sys.exit(main())
