// The co-simulation interface of FMI 2.0 as this FMU exports it: the types, the callbacks an
// importer hands over and every function an importer may look up, under their plain C names.
#pragma once

#include <cstddef>

extern "C" {

// Opaque to the importer; behind it stands an FmuInstance, to which the exported functions cast it
// back.
typedef void* fmi2Component;
// Belongs to the importer: the FMU hands it back unchanged as the logger's first argument.
typedef void* fmi2ComponentEnvironment;
typedef void* fmi2FMUstate;
// Which output, parameter or input a number means depends on the model's number of parameters, as
// FmuInstance::Kind resolves it.
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
// An int, not a C++ bool, so other values than 0 and 1 can arrive; the exported functions compare
// with fmi2True, and a 2 therefore counts as false.
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

#define fmi2True 1
#define fmi2False 0

// The order carries meaning: the log keeps the larger of two statuses and Run treats fmi2Error and
// above as failure. A warning (1) followed by an error (3) ends as 3. The numbers are also part of
// the binary interface, so entries may not be moved or inserted.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;
typedef enum { fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime, fmi2Terminated } fmi2StatusKind;

// Variadic in the manner of printf: message is the format and the values follow it. FmuLog passes
// "%s" there and its text behind it.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment, fmi2String instanceName, fmi2Status status,
                                   fmi2String category, fmi2String message, ...);
// The instance itself comes from new and goes with delete, not through this pair of callbacks.
typedef void* (*fmi2CallbackAllocateMemory)(size_t count, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void* memory);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment, fmi2Status status);

// The importer fills this struct in, so order and types of the members must match the FMI
// definition. The const members allow copying on construction but no assignment, which is why
// FmuLog takes its copy in the initializer list.
typedef struct {
  // May be null; both places that log check for it and then drop the message.
  const fmi2CallbackLogger logger;
  const fmi2CallbackAllocateMemory allocateMemory;
  const fmi2CallbackFreeMemory freeMemory;
  // Meant for steps that finish after fmi2DoStep has returned. Here each step is complete by then,
  // so there is nothing left to signal.
  const fmi2StepFinished stepFinished;
  const fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

// Keeps a function visible to the importer's symbol lookup even when the library is built with
// hidden visibility as its default.
#define QUORLEN_FMI2_EXPORT __attribute__((visibility("default")))

// Common to both kinds of FMU.
QUORLEN_FMI2_EXPORT const char* fmi2GetTypesPlatform(void) noexcept;
QUORLEN_FMI2_EXPORT const char* fmi2GetVersion(void) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                                   const fmi2String categories[]) noexcept;
// The returned handle belongs to the caller until fmi2FreeInstance; null means failure, with the
// reason in the logger if there is one.
QUORLEN_FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                                  fmi2String fmuResourceLocation,
                                                  const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                                                  fmi2Boolean loggingOn) noexcept;
// Ends the life of the handle in whatever phase the instance is; null is ignored.
QUORLEN_FMI2_EXPORT void fmi2FreeInstance(fmi2Component c) noexcept;
// Accepted only before initialization mode. It may be left out, in which case the defaults of the
// run settings hold.
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                                   fmi2Real startTime, fmi2Boolean stopTimeDefined,
                                                   fmi2Real stopTime) noexcept;
// Parameters and inputs can still be set in this mode, but the start time and the tolerance
// cannot.
QUORLEN_FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) noexcept;
// Builds the simulation, so outputs are readable from here on and parameters are fixed.
QUORLEN_FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) noexcept;
// Accepted only while stepping; outputs stay readable afterwards.
QUORLEN_FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) noexcept;
// Puts parameters back to their start values and inputs to 0, so whatever the importer set before
// must be set again.
QUORLEN_FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c) noexcept;
// Entry k of value belongs to entry k of vr; a reference may appear twice.
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                           fmi2Real value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                              fmi2Integer value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                              fmi2Boolean value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                             fmi2String value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                           const fmi2Real value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                              const fmi2Integer value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                              const fmi2Boolean value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                             const fmi2String value[]) noexcept;
// This and the other state functions answer with an error, so an importer must heed the capability
// flag and not try them out: the attempt itself fails the instance.
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte bytes[],
                                                     size_t size) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte bytes[], size_t size,
                                                       fmi2FMUstate* state) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference unknowns[],
                                                            size_t nUnknown, const fmi2ValueReference knowns[],
                                                            size_t nKnown, const fmi2Real knownDeltas[],
                                                            fmi2Real unknownDeltas[]) noexcept;

// Co-simulation.
QUORLEN_FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                           size_t nvr, const fmi2Integer order[],
                                                           const fmi2Real value[]) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                            size_t nvr, const fmi2Integer order[],
                                                            fmi2Real value[]) noexcept;
// Steps must join up: each one starts where the last one ended, within a small rounding slack.
QUORLEN_FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                          fmi2Real communicationStepSize,
                                          fmi2Boolean noSetFMUStatePriorToCurrentPoint) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Status* value) noexcept;
// Gives the time reached, and the start time before the first step.
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind kind,
                                                    fmi2Integer* value) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind,
                                                    fmi2Boolean* value) noexcept;
QUORLEN_FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind kind,
                                                   fmi2String* value) noexcept;
}
