"""A small Python importer of quorlen_pmsm.fmu, on ctypes alone: it unpacks the FMU, reads the value
references of modelDescription.xml and drives the binary's fmi2 functions. Enough for the examples
beside it: instances, parameters, inputs (held, or interpolated by their slopes), steps and outputs,
and the FMU's log.

    fmu = MachineFmu("build/fmu/quorlen_pmsm.fmu")
    with fmu.instance("M1") as machine:
        machine.set(J=0.005, P=2)
        machine.initialize()
        machine.set(VA=100.0, VB=-50.0, VC=-50.0)
        machine.step(0.0, 1e-4)
        omega, = machine.get("OMEGA")
"""
import ctypes
import hashlib
import io
import os
import shutil
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

import numpy as np

OK, WARNING, DISCARD, ERROR, FATAL = range(5)
CO_SIMULATION = 1
LAST_SUCCESSFUL_TIME = 2

# The logger is variadic; this FMU passes each text as the format, every '%' doubled, with no
# arguments.
_Logger = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p)


class _Callbacks(ctypes.Structure):
    _fields_ = [("logger", _Logger), ("allocateMemory", ctypes.c_void_p), ("freeMemory", ctypes.c_void_p),
                ("stepFinished", ctypes.c_void_p), ("componentEnvironment", ctypes.c_void_p)]


class FmuError(RuntimeError):
    pass


def unpack(fmu):
    """The FMU (a path, or its bytes) unpacked once per content, in a folder under the system's temp."""
    if isinstance(fmu, (bytes, bytearray)):
        data = bytes(fmu)
    else:
        with open(fmu, "rb") as file:
            data = file.read()
    folder = os.path.join(tempfile.gettempdir(), "quorlen_fmu_" + hashlib.sha256(data).hexdigest()[:16])
    if not os.path.isdir(folder):
        # Unpacked beside it and renamed into place whole: the Dask workers unpack the same FMU at
        # once, and none may load a binary that another is still writing.
        staging = tempfile.mkdtemp(prefix=os.path.basename(folder) + ".", dir=os.path.dirname(folder))
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            archive.extractall(staging)
        os.chmod(staging, 0o755)  # mkdtemp's 0700 would keep the shared copy from other users
        try:
            os.rename(staging, folder)
        except OSError:  # another process was first
            shutil.rmtree(staging, ignore_errors=True)
    return folder


class MachineFmu:
    def __init__(self, fmu):
        """`fmu`: the path of quorlen_pmsm.fmu, or its bytes."""
        self.folder = unpack(fmu)
        description = ElementTree.parse(os.path.join(self.folder, "modelDescription.xml")).getroot()
        self.guid = description.get("guid")
        identifier = description.find("CoSimulation").get("modelIdentifier")
        self.references = {v.get("name"): int(v.get("valueReference")) for v in description.iter("ScalarVariable")}
        self.library = ctypes.CDLL(os.path.join(self.folder, "binaries", "linux64", identifier + ".so"))
        self._declare()

    def _declare(self):
        lib, c = self.library, ctypes
        lib.fmi2Instantiate.restype = c.c_void_p
        lib.fmi2Instantiate.argtypes = [c.c_char_p, c.c_int, c.c_char_p, c.c_char_p, c.POINTER(_Callbacks), c.c_int,
                                        c.c_int]
        lib.fmi2FreeInstance.argtypes = [c.c_void_p]
        lib.fmi2FreeInstance.restype = None
        lib.fmi2SetupExperiment.argtypes = [c.c_void_p, c.c_int, c.c_double, c.c_double, c.c_int, c.c_double]
        for name in ("fmi2EnterInitializationMode", "fmi2ExitInitializationMode", "fmi2Terminate", "fmi2Reset"):
            getattr(lib, name).argtypes = [c.c_void_p]
        lib.fmi2SetReal.argtypes = [c.c_void_p, c.POINTER(c.c_uint), c.c_size_t, c.POINTER(c.c_double)]
        lib.fmi2GetReal.argtypes = [c.c_void_p, c.POINTER(c.c_uint), c.c_size_t, c.POINTER(c.c_double)]
        lib.fmi2SetRealInputDerivatives.argtypes = [c.c_void_p, c.POINTER(c.c_uint), c.c_size_t, c.POINTER(c.c_int),
                                                    c.POINTER(c.c_double)]
        lib.fmi2DoStep.argtypes = [c.c_void_p, c.c_double, c.c_double, c.c_int]

    def instance(self, name, debug_logging=False):
        return Instance(self, name, debug_logging)


class Instance:
    def __init__(self, fmu, name, debug_logging):
        self.fmu, self.name, self.messages = fmu, name, []

        def log(_environment, _instance, status, category, text):
            self.messages.append((status, category.decode(), text.decode(errors="replace").replace("%%", "%")))

        self._logger = _Logger(log)  # kept alive as long as the instance
        self._callbacks = _Callbacks(self._logger, None, None, None, None)
        self.component = fmu.library.fmi2Instantiate(name.encode(), CO_SIMULATION, fmu.guid.encode(), b"",
                                                     ctypes.byref(self._callbacks), 0, int(debug_logging))
        if not self.component:
            raise FmuError(f"fmi2Instantiate failed: {self._reasons()}")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.free()

    def free(self):
        if self.component:
            self.fmu.library.fmi2FreeInstance(self.component)
            self.component = None

    def _reasons(self):
        return "; ".join(text for status, _, text in self.messages if status >= WARNING) or "no reason logged"

    def _check(self, call, status):
        if status > WARNING:
            raise FmuError(f"{call} of {self.name}: {self._reasons()}")

    def _references(self, names):
        array = (ctypes.c_uint * len(names))(*(self.fmu.references[n] for n in names))
        return array, len(names)

    def set(self, **values):
        references, count = self._references(list(values))
        numbers = (ctypes.c_double * count)(*values.values())
        self._check("fmi2SetReal", self.fmu.library.fmi2SetReal(self.component, references, count, numbers))

    def set_slopes(self, **slopes):
        """Inputs' first derivatives from the current communication point on: over the next steps
        each such input is its value plus slope times the time since."""
        references, count = self._references(list(slopes))
        orders = (ctypes.c_int * count)(*([1] * count))
        numbers = (ctypes.c_double * count)(*slopes.values())
        self._check("fmi2SetRealInputDerivatives",
                    self.fmu.library.fmi2SetRealInputDerivatives(self.component, references, count, orders, numbers))

    def get(self, *names):
        references, count = self._references(names)
        numbers = (ctypes.c_double * count)()
        self._check("fmi2GetReal", self.fmu.library.fmi2GetReal(self.component, references, count, numbers))
        return list(numbers)

    def initialize(self, start_time=0.0, tolerance=None):
        lib = self.fmu.library
        self._check("fmi2SetupExperiment", lib.fmi2SetupExperiment(
            self.component, int(tolerance is not None), tolerance or 0.0, start_time, 0, 0.0))
        self._check("fmi2EnterInitializationMode", lib.fmi2EnterInitializationMode(self.component))
        self._check("fmi2ExitInitializationMode", lib.fmi2ExitInitializationMode(self.component))

    def step(self, time, step_size):
        self._check("fmi2DoStep", self.fmu.library.fmi2DoStep(self.component, time, step_size, 1))

    def reset(self):
        self._check("fmi2Reset", self.fmu.library.fmi2Reset(self.component))


def line_start(fmu, parameters, stop_time=1.0, step=1e-4, load=0.0, amplitude=100.0, frequency=50.0,
               outputs=("OMEGA", "MI", "I1A", "I1D", "I1Q"), interpolated=True, messages=None):
    """Three sine voltages switched onto the machine at rest and a constant load torque on the
    shaft. The voltages go from sample to sample along straight lines (interpolated: the slope to
    the next sample) or hold over each communication step. Returns the time and each output at
    every communication point, as numpy arrays in a dict. `parameters` may hold the FMU's own
    limits (MAXSTEPS, MAXSTEPTIME) beside the machine's; the FMU's messages of status warning and
    worse go into the list `messages`, if given, also where the run fails."""
    steps = int(round(stop_time / step))
    t = np.arange(steps + 1) * step
    w = 2 * np.pi * frequency
    phases = (0.0, -2 * np.pi / 3, 2 * np.pi / 3)
    results = {"time": t, **{name: np.empty(steps + 1) for name in outputs}}

    def voltages(time):
        return [amplitude * np.sin(w * time + phase) for phase in phases]

    def apply_inputs(k):
        va, vb, vc = now = voltages(t[k])
        machine.set(VA=va, VB=vb, VC=vc, MDRIVE=-load)
        if interpolated:
            slopes = [(after - before) / step for before, after in zip(now, voltages(t[k] + step))]
            machine.set_slopes(VA=slopes[0], VB=slopes[1], VC=slopes[2])

    with fmu.instance("line_start") as machine:
        try:
            machine.set(**parameters)
            apply_inputs(0)
            machine.initialize()
            for k in range(steps + 1):
                for name, value in zip(outputs, machine.get(*outputs)):
                    results[name][k] = value
                if k < steps:
                    machine.step(t[k], step)
                    apply_inputs(k + 1)
        finally:
            if messages is not None:
                messages.extend(text for status, _, text in machine.messages if status >= WARNING)
    return results


def line_start_parameters():
    """The machine of examples/line_start.toml, which quorlen-sim runs by default."""
    import tomllib
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "line_start.toml"), "rb") as file:
        return dict(tomllib.load(file)["model"][0]["parameters"])
