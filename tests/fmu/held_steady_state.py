"""The machine's periodic steady state under three-phase voltages held over steps of h, worked out
by hand for the rotor frame: an independent check of what the FMU gives at its communication points.

The machine is taken alike in d and q (L1D = L1Q, R2D = R2Q, L2D = L2Q, LM12D = LM12Q, as in the
line start), so that d + jq vectors carry it. At synchronous speed the rotor sees the held supply
as the voltage vector V0 exp(-j we tau) over each step (tau from 0 to h), the same in every step. With the stator and damper flux linkages
x = (psi1, psi2) as complex d + jq vectors the machine is linear, x' = A x + b + B v(tau), so the
state at the step boundaries of the periodic solution follows in closed form from exp(A h). The
angle of V0 is where the mean magnetic torque vanishes (no load). Without holding (h -> 0) this is
the phasor solution (stator_current_of_the_sine: the state constant in the rotor frame); its mean
current over a step is the phasor solution of the held voltages' fundamental,
V sin(we h / 2) / (we h / 2).

Interpolated from sample to sample, the rotor sees the chords as V0 exp(-j we tau) (1 + c tau),
c = (exp(j we h) - 1) / h (stator_current_of_the_chords), a linear system too once exp(-j we tau)
and tau exp(-j we tau) join the state.
"""
import numpy as np


class HeldSupply:
    def __init__(self, amplitude, frequency, step, R1, L1, R2, L2, LM, KE, P):
        self.V, self.h, self.P = amplitude, step, P
        self.we = 2 * np.pi * frequency
        self.psiM = KE / P
        inductance = np.array([[L1, LM], [LM, L2]])
        self.Linv = np.linalg.inv(inductance)
        resistance = np.diag([R1, R2])
        self.A = -resistance @ self.Linv - np.diag([1j * self.we, 0.0])
        self.b = resistance @ self.Linv @ np.array([self.psiM, self.psiM])
        self.B = np.array([1.0, 0.0])
        self.I = np.eye(2)
        self.eigenvalues, self.eigenvectors = np.linalg.eig(self.A)
        self.inverse_eigenvectors = np.linalg.inv(self.eigenvectors)
        self.E = self._expm(step)
        self._chord_responses = {}

    def _expm(self, tau):
        """exp(A tau)"""
        return self.eigenvectors @ np.diag(np.exp(self.eigenvalues * tau)) @ self.inverse_eigenvectors

    def _state(self, tau, V0):
        A, b, B, I, we = self.A, self.b, self.B, self.I, self.we
        forced = np.linalg.solve(A + 1j * we * I, (self.E - np.exp(-1j * we * self.h) * I) @ B * V0)
        x0 = -np.linalg.solve(A, b) + np.linalg.solve(I - self.E, forced)
        Et = self._expm(tau)
        return (Et @ x0 + np.linalg.solve(A, (Et - I) @ b)
                + np.linalg.solve(A + 1j * we * I, (Et - np.exp(-1j * we * tau) * I) @ B * V0))

    def _currents(self, x):
        return self.Linv @ (x - self.psiM)

    def _chord_system(self, b, V0):
        """z = (psi1, psi2, 1, exp(-j we tau), tau exp(-j we tau)): z' = M z."""
        c = (np.exp(1j * self.we * self.h) - 1.0) / self.h
        M = np.zeros((5, 5), dtype=complex)
        M[:2, :2] = self.A
        M[:2, 2] = b
        M[:2, 3] = self.B * V0
        M[:2, 4] = self.B * V0 * c
        M[3, 3] = M[4, 4] = -1j * self.we
        M[4, 3] = 1.0
        return M

    @staticmethod
    def _series_expm(M):
        """exp(M) by scaling, the Taylor series and squaring (M has a Jordan block: no eigenbasis)."""
        squarings = max(0, int(np.ceil(np.log2(max(np.linalg.norm(M, 1), 1.0)))) + 4)
        X = M / 2.0 ** squarings
        E, term = np.eye(len(M), dtype=complex), np.eye(len(M), dtype=complex)
        for k in range(1, 24):
            term = term @ X / k
            E = E + term
        for _ in range(squarings):
            E = E @ E
        return E

    def _chord_response(self, tau):
        """x(tau) = Phi x(0) + f + V0 g: the system is linear in the magnets' and the supply's forcing."""
        if tau not in self._chord_responses:
            start = np.array([1.0, 1.0, 0.0])
            magnets = self._series_expm(self._chord_system(self.b, 0.0) * tau)
            supply = self._series_expm(self._chord_system(0.0 * self.b, 1.0) * tau)
            self._chord_responses[tau] = (magnets[:2, :2], magnets[:2, 2:] @ start, supply[:2, 2:] @ start)
        return self._chord_responses[tau]

    def _chord_state(self, tau, V0):
        Phi_h, f_h, g_h = self._chord_response(self.h)
        x0 = np.linalg.solve(np.eye(2) - Phi_h, f_h + V0 * g_h)
        Phi, f, g = self._chord_response(tau)
        return Phi @ x0 + f + V0 * g

    def _mean_torque(self, angle, samples=32, state=None):
        V0 = self.V * np.exp(1j * angle)
        torque = 0.0
        for tau in (np.arange(samples) + 0.5) / samples * self.h:
            x = (state or self._state)(tau, V0)
            torque += 1.5 * self.P * np.imag(np.conj(x[0]) * self._currents(x)[0])
        return torque / samples

    def _angle_between(self, low, high, torque):
        for _ in range(40):
            middle = 0.5 * (low + high)
            if (torque(middle) > 0.0) == (torque(low) > 0.0):
                low = middle
            else:
                high = middle
        return 0.5 * (low + high)

    def _sine_state(self, V0):
        """The sine supply's steady state: constant in the rotor frame, 0 = A x + b + B V0."""
        return -np.linalg.solve(self.A, self.b + self.B * V0)

    def _sine_torque(self, angle):
        x = self._sine_state(self.V * np.exp(1j * angle))
        return 1.5 * self.P * np.imag(np.conj(x[0]) * self._currents(x)[0])

    def _no_load_current(self, torque, state):
        """The stator current where the torque vanishes.

        It vanishes at two supply angles: the stable state draws the small current that makes up
        the difference between supply and back EMF, the other one half a turn away draws nearly
        the short-circuit current."""
        angles = np.linspace(-np.pi, np.pi, 37)
        torques = [torque(a) for a in angles]
        currents = []
        for k in range(len(angles) - 1):
            if (torques[k] > 0.0) != (torques[k + 1] > 0.0):
                angle = self._angle_between(angles[k], angles[k + 1], torque)
                currents.append(self._currents(state(self.V * np.exp(1j * angle)))[0])
        if not currents:
            raise ValueError("no no-load state")
        return min(currents, key=abs)

    def stator_current_at_steps(self):
        """I1D + j I1Q at the step boundaries, in the stable no-load state of the held supply."""
        return self._no_load_current(self._mean_torque, lambda V0: self._state(0.0, V0))

    def stator_current_of_the_chords(self):
        """I1D + j I1Q at the samples when the supply goes from sample to sample along straight lines."""
        return self._no_load_current(lambda angle: self._mean_torque(angle, state=self._chord_state),
                                     lambda V0: self._chord_state(0.0, V0))

    def stator_current_of_the_sine(self):
        """I1D + j I1Q of the sine supply itself (no holding): the phasor solution."""
        return self._no_load_current(self._sine_torque, self._sine_state)
