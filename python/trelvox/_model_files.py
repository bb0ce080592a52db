"""A model file with the sidecar that the `trelvox` command writes beside
it (MODEL.json: columns, classes, scalings, the training options and the
model's size and digest), read into an estimator's parts and written from
them, so that a model moves between the command and the estimators."""
import json
import os
import secrets
import stat

import numpy as np

from ._defaults import TARGET_HIGH, TARGET_LOW
from ._scaling import InputScaling, TargetScaling
from .network import Network

FORMAT, VERSION = "trelvox-sidecar", 1


def sidecar_path(path):
    return os.fspath(path) + ".json"


def fingerprint(data):
    """The 64-bit FNV-1a digest of bytes as 16 hex digits, as the command
    ties a sidecar to its model."""
    digest = 0xcbf29ce484222325
    for byte in data:
        digest = ((digest ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{digest:016x}"


def _content_digest(description):
    """The digest of a sidecar's own fields: sorted, compact, without the
    digest itself and without a previous description."""
    fields = {key: value for key, value in description.items()
              if key not in ("sidecar_fnv1a64", "previous")}
    text = json.dumps(fields, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return fingerprint(text.encode("utf-8"))


def _describes(description, data):
    """Whether a sidecar's description is that of the model bytes data."""
    return (isinstance(description, dict) and description.get("model_bytes") == len(data)
            and description.get("model_fnv1a64") == fingerprint(data))


def _description_of(sidecar, data):
    """The description in sidecar of the model bytes data: its own, or the
    previous one a save stopped between its two files left beside the old
    model; None if neither is."""
    for description in (sidecar, sidecar.get("previous")):
        if _describes(description, data):
            return description
    return None


def _fail(path, what):
    raise ValueError(f"{os.fsdecode(path)}: {what}")


def read(path, task):
    """The network, sidecar and scalings of the model file at path and its
    sidecar, for an estimator of task "classification" or "regression".

    Raises OSError when a file cannot be read and ValueError when the
    sidecar is missing, damaged, written for another model file or for the
    other task, or uses a scaling the estimators do not have.
    """
    side = sidecar_path(path)
    with open(path, "rb") as file:
        data = file.read()
    try:
        with open(side, encoding="utf-8") as file:
            sidecar = json.load(file)
    except FileNotFoundError:
        _fail(side, "the model has no sidecar file; trelvox train and save_model write it "
                    "beside the model")
    except (ValueError, UnicodeDecodeError) as error:
        _fail(side, f"not a valid sidecar file: {error}")
    if not isinstance(sidecar, dict) or sidecar.get("format") != FORMAT \
            or sidecar.get("version") != VERSION:
        _fail(side, f"not a trelvox sidecar of version {VERSION}")
    described = _description_of(sidecar, data)
    if described is None:
        _fail(side, f"was written for another model file than {os.fsdecode(path)} (its size "
                    "and digest differ)")
    sidecar = described
    if "sidecar_fnv1a64" in sidecar and sidecar["sidecar_fnv1a64"] != _content_digest(sidecar):
        _fail(side, "does not match its own digest: it was changed after it was written")
    try:
        if sidecar["task"] != task:
            other = {"regression": "TrelvoxRegressor",
                     "classification": "TrelvoxClassifier"}.get(sidecar["task"])
            _fail(side, f"describes a {sidecar['task']} model, not a {task} one"
                        + (f"; use {other}.from_model" if other else ""))
        inputs = [int(k) - 1 for k in sidecar["input_columns"]]
        labels = [int(k) - 1 for k in sidecar["label_columns"]]
        columns = [str(name) for name in sidecar["columns"]]
        layers = [int(units) for units in sidecar["layers"]]
        scaling = sidecar["scaling"]
        kind = scaling["kind"]
        if kind in ("minmax", "centred"):
            input_scaling = InputScaling.from_bounds(scaling["low"], scaling["high"], kind)
        elif kind == "none":
            input_scaling = InputScaling.from_bounds(np.zeros(len(inputs)), np.ones(len(inputs)))
        else:
            _fail(side, f"uses the scaling {kind!r}, which the estimators do not have; "
                        "use trelvox predict with it")
        if len(input_scaling.offset) != len(inputs) or layers[0] != len(inputs):
            _fail(side, "its input columns, scaling and layers do not agree")
        target_scaling = None
        if task == "regression":
            target = sidecar["target_scaling"]
            if (target["network_low"], target["network_high"]) != (TARGET_LOW, TARGET_HIGH):
                _fail(side, "scales its targets into another band than the estimators'")
            target_scaling = TargetScaling.from_bounds(target["low"], target["high"],
                                                       TARGET_LOW, TARGET_HIGH)
        training = sidecar.get("training", {})
        if not isinstance(training, dict):
            training = {}
        names = [columns[k] for k in inputs]
        label_names = [columns[k] for k in labels]
    except (KeyError, TypeError, IndexError, ValueError) as error:
        if isinstance(error, ValueError) and str(error).startswith(os.fsdecode(side)):
            raise
        _fail(side, f"not a valid sidecar file: {error!r}")
    network = Network.load(path)
    if list(network.layer_sizes) != layers[1:] or network.input_count != layers[0]:
        network.close()
        _fail(side, f"describes layers {layers}, but {os.fsdecode(path)} has "
                    f"{[network.input_count, *network.layer_sizes]}")
    return dict(network=network, sidecar=sidecar, training=training,
                input_scaling=input_scaling, target_scaling=target_scaling,
                header=bool(sidecar.get("header")), input_names=names,
                label_names=label_names, classes=sidecar.get("classes"))


def _temporary_beside(path):
    folder, name = os.path.split(os.path.abspath(path))
    return os.path.join(folder, f".{name}.tmp-{secrets.token_hex(6)}")


def _replace(temporary, path):
    """Renames temporary over path, with the mode of the file it replaces."""
    try:
        try:
            os.chmod(temporary, stat.S_IMODE(os.stat(path).st_mode))
        except FileNotFoundError:
            pass
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _write_text(path, text):
    temporary = _temporary_beside(path)
    # Created as the library creates the model: 0666 less the umask.
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            file.write(text)
    except BaseException:
        os.unlink(temporary)
        raise
    _replace(temporary, path)


def _sidecar_text(description):
    return json.dumps(description, indent=2, ensure_ascii=False) + "\n"


def _description_in_place(path):
    """The description of the model now at path (its sidecar's own, or
    the previous one a stopped save left), or None if there is no usable pair."""
    try:
        with open(path, "rb") as file:
            data = file.read()
        with open(sidecar_path(path), encoding="utf-8") as file:
            sidecar = json.load(file)
    except (OSError, ValueError):
        return None
    if not isinstance(sidecar, dict):
        return None
    description = _description_of(sidecar, data)
    if description is None:
        return None
    return {key: value for key, value in description.items() if key != "previous"}


def write(path, network, *, task, input_names, label_names, header, input_scaling,
          target_scaling, classes, training):
    """Writes the model file at path and its sidecar, each through a
    temporary file renamed into place, so that the pair is usable whenever
    the process stops: over a usable pair the sidecar first describes both
    the new model and, under "previous", the old one, then the model is
    replaced, then the sidecar describes the new model alone; with no usable
    pair the sidecar comes first. Symbolic links are written through and the
    replaced files' modes kept, as the command saves."""
    path = os.fspath(path)
    model_target = os.path.realpath(path)
    sidecar_target = os.path.realpath(sidecar_path(path))
    in_place = _description_in_place(path)
    temporary_model = _temporary_beside(model_target)
    try:
        network.save(temporary_model)
        with open(temporary_model, "rb") as file:
            data = file.read()
        sidecar = {
            "format": FORMAT, "version": VERSION,
            "model_bytes": len(data), "model_fnv1a64": fingerprint(data),
            "sidecar_fnv1a64": "",
            "task": task, "header": header,
            "columns": [*input_names, *label_names],
            "input_columns": list(range(1, len(input_names) + 1)),
            "label_columns": list(range(len(input_names) + 1,
                                        len(input_names) + len(label_names) + 1)),
        }
        if task == "classification":
            sidecar["classes"] = classes
        sidecar["layers"] = [network.input_count, *network.layer_sizes]
        sidecar["scaling"] = {"kind": input_scaling.kind, "low": input_scaling.offset.tolist(),
                              "high": input_scaling.high.tolist()}
        if task == "regression":
            sidecar["target_scaling"] = {"network_low": TARGET_LOW, "network_high": TARGET_HIGH,
                                         "low": target_scaling.offset.tolist(),
                                         "high": target_scaling.maximum.tolist()}
        sidecar["training"] = training
        sidecar["sidecar_fnv1a64"] = _content_digest(sidecar)
        _write_text(sidecar_target, _sidecar_text(
            sidecar if in_place is None else {**sidecar, "previous": in_place}))
    except BaseException:
        if os.path.exists(temporary_model):
            os.unlink(temporary_model)
        raise
    _replace(temporary_model, model_target)
    if in_place is not None:
        _write_text(sidecar_target, _sidecar_text(sidecar))
