#!/usr/bin/python3
"""HDF5 results read back by h5py: the CSV's numbers bit for bit, the units and descriptions of the
catalogue, the file in place of the CSV, a node's '/' in a dataset name, a signal listed twice, no
signals, what a failed run leaves, and the rows of a run ended by SIGINT.

Usage: hdf5_results_test.py QUORLEN_SIM LINE_START_TOML WORK_FOLDER
"""
import csv
import os
import shutil
import signal
import subprocess
import sys
import time

try:
    import h5py
    import numpy
except ImportError as missing:
    print(f"skipped: {missing} (scripts/install-deps installs python3-h5py)")
    sys.exit(77)

SIM, LINE_START, WORK = sys.argv[1:4]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAILED:", what)


def fresh(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    # Python's float reads the shortest round-trip text back as the very double written.
    return rows[0], numpy.array([[float(x) for x in row] for row in rows[1:]])


def same_as_csv(h5_path, csv_path, what):
    header, table = read_csv(csv_path)
    with h5py.File(h5_path, "r") as f:
        names = [str(n) for n in f.attrs["signals"]]
        check(names == header[1:], f"{what}: the signals attribute lists the CSV's columns")
        check(numpy.array_equal(f["time"][:].view(numpy.uint64), table[:, 0].view(numpy.uint64)),
              f"{what}: time bit for bit")
        for column, name in enumerate(names, start=1):
            values = f[name][:]
            check(values.dtype == numpy.float64, f"{what}: {name} holds doubles")
            check(numpy.array_equal(values.view(numpy.uint64), table[:, column].view(numpy.uint64)),
                  f"{what}: {name} bit for bit")
    return len(table)


def line_start_read_back():
    folder = fresh("line_start")
    run = subprocess.run([SIM, LINE_START, "--csv", "run.csv", "--hdf5", "run.h5", "--quiet"], cwd=folder,
                         capture_output=True, text=True)
    check(run.returncode == 0, f"line start exits 0: {run.stderr}")
    rows = same_as_csv(os.path.join(folder, "run.h5"), os.path.join(folder, "run.csv"), "line start")
    check(rows == 10001, "line start: 10001 rows")
    with h5py.File(os.path.join(folder, "run.h5"), "r") as f:
        # The machine's catalogue: OMEGA "Angular velocity [rad/s]", MI "... [Nm]", currents in A.
        check(f["M1.OMEGA"].attrs["unit"] == "rad/s", "OMEGA's unit")
        check(f["M1.OMEGA"].attrs["description"].endswith("[rad/s]"), "OMEGA's description")
        check(f["M1.I1A"].attrs["unit"] == "A", "I1A's unit")
        check(f["time"].attrs["unit"] == "s", "time's unit")


def in_place_of_the_csv():
    folder = fresh("in_place")
    scenario = os.path.join(folder, "rc.toml")
    with open(scenario, "w") as f:
        f.write('[simulation]\nstop_time = 1e-3\n[output]\nhdf5 = "rc.h5"\nsignals = ["v(a/b)", "v(a/b)"]\n'
                '[[element]]\nkind = "voltage_source"\nplus = "a/b"\nminus = "0"\nwaveform = 1\n'
                '[[element]]\nkind = "resistor"\na = "a/b"\nb = "0"\nohms = 1\n')
    run = subprocess.run([SIM, "rc.toml", "--quiet"], cwd=folder, capture_output=True, text=True)
    check(run.returncode == 0, f"rc exits 0: {run.stderr}")
    check(sorted(os.listdir(folder)) == ["rc.h5", "rc.toml"], f"only the HDF5 file written: {os.listdir(folder)}")
    with h5py.File(os.path.join(folder, "rc.h5"), "r") as f:
        check(list(f.attrs["signals"]) == ["v(a/b)", "v(a/b)"], "the signal's own name in the list, twice")
        check(sorted(f.keys()) == ["time", "v(a%2Fb)"], f"one dataset for the signal: {list(f.keys())}")
        check(numpy.all(f["v(a%2Fb)"][:] == 1.0), "the node's '/' written %2F, its value 1 V")


def interrupted_run_keeps_its_rows():
    folder = fresh("interrupted")
    with open(LINE_START) as f:
        text = f.read().replace("stop_time = 1.0", "stop_time = 1000.0")
    with open(os.path.join(folder, "long.toml"), "w") as f:
        f.write(text)
    run = subprocess.Popen([SIM, "long.toml", "--csv", "run.csv", "--hdf5", "run.h5", "--quiet"], cwd=folder,
                           stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(folder, "run.h5.partial")) and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.5)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=60)
    check(run.returncode == 130, f"SIGINT: exit status 130: {err}")
    check(not os.path.exists(os.path.join(folder, "run.h5.partial")), "no run.h5.partial left")
    rows = same_as_csv(os.path.join(folder, "run.h5"), os.path.join(folder, "run.csv"), "interrupted")
    check(rows > 1000, f"interrupted: the rows so far ({rows})")


def no_signals_but_the_time():
    # Nothing to list: the list is HDF5's null space (h5py's Empty), the time is there.
    folder = fresh("no_signals")
    with open(os.path.join(folder, "r.toml"), "w") as f:
        f.write('[simulation]\nstop_time = 1e-3\n[[element]]\nkind = "resistor"\na = "a"\nb = "0"\nohms = 1\n')
    run = subprocess.run([SIM, "r.toml", "--hdf5", "r.h5", "--quiet"], cwd=folder, capture_output=True, text=True)
    check(run.returncode == 0, f"no signals: exit status 0: {run.stderr}")
    with h5py.File(os.path.join(folder, "r.h5"), "r") as f:
        check(list(f.keys()) == ["time"] and len(f["time"]) == 1001, f"no signals: the time alone: {list(f.keys())}")
        check(isinstance(f.attrs["signals"], h5py.Empty), "no signals: an empty list")


def failed_run_names_what_it_leaves():
    # A 1 V step onto a 1 ns RC that the smallest step cannot follow: the run fails at 2.5 ms.
    folder = fresh("failed")
    with open(os.path.join(folder, "rc.toml"), "w") as f:
        f.write('[simulation]\nstop_time = 5e-3\nmax_step = 1e-2\nmin_step = 1e-3\n[output]\nsignals = ["v(c)"]\n'
                '[[element]]\nkind = "voltage_source"\nplus = "in"\nminus = "0"\n'
                'waveform = { pwl = [[0.0, 0.0], [2.5e-3, 0.0], [2.5e-3, 1.0]] }\n'
                '[[element]]\nkind = "resistor"\na = "in"\nb = "c"\nohms = 1.0\n'
                '[[element]]\nkind = "capacitor"\na = "c"\nb = "0"\nfarad = 1e-9\n')
    run = subprocess.run([SIM, "rc.toml", "--csv", "rc.csv", "--hdf5", "rc.h5"], cwd=folder, capture_output=True,
                         text=True)
    check(run.returncode == 3, f"failed run: exit status 3: {run.stderr}")
    check(run.stderr.rstrip().endswith(" are in rc.csv.partial, rc.h5.partial"), f"names both: {run.stderr}")
    rows = same_as_csv(os.path.join(folder, "rc.h5.partial"), os.path.join(folder, "rc.csv.partial"), "failed")
    check(rows > 1, f"failed: the rows so far ({rows})")


line_start_read_back()
in_place_of_the_csv()
no_signals_but_the_time()
failed_run_names_what_it_leaves()
interrupted_run_keeps_its_rows()
sys.exit(1 if FAILURES else 0)
