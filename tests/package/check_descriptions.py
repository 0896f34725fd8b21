#!/usr/bin/env python3
"""The descriptions installed beside the plug-in, MLT's metadata and Kdenlive's composition, say
what the built plug-in itself reports: the same parameters in the same order, of matching types,
with its defaults, and only values it accepts; they show the effect's declared description,
labels, ranges and choices (interface/effect_parameters.h); and Debian's melt shows the MLT one
(as `melt -query`) when it lies in MLT's data folder.

    check_descriptions.py --report PROGRAM --plugin PLUGIN --mlt YML --kdenlive XML
                          [--declaration PRINTER] [--mlt-data FOLDER] [TEST...]

PROGRAM is ds_report_plugin, which asks the plug-in through its frei0r entry points as MLT does
when no description is installed. PRINTER is ds_print_effect_parameters, which prints the
declaration, needed by the cases named ...Declaration... FOLDER is the system's MLT data folder (/usr/share/mlt-7),
needed by the PackageQueriedByMelt cases, which run melt on the plug-in and description given,
as unpacked from the package. TEST names unittest cases (MltDescription.test_...); none runs
them all. YAML is read with Debian's python3-yaml, every scalar as text (BaseLoader), as MLT's
own reader keeps them; XML with xml.etree.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import yaml

ARGUMENTS = None

# How each frei0r type is spelt in the two descriptions. In Kdenlive the one double, progress, is
# a fixed value (below); a string parameter, whose values are a fixed set, is a list.
TYPE_SPELLINGS = {
    "double": {"mlt": "float", "kdenlive": "fixed"},
    "string": {"mlt": "string", "kdenlive": "list"},
    "bool": {"mlt": "boolean", "kdenlive": "bool"},
}


def spelling_of(frei0r_type, description):
    if frei0r_type not in TYPE_SPELLINGS:
        raise AssertionError(f"no spelling for frei0r type {frei0r_type}")
    return TYPE_SPELLINGS[frei0r_type][description]


def report(read_back=()):
    command = [ARGUMENTS.report, ARGUMENTS.plugin]
    for index, value in read_back:
        command += ["--read-back", str(index), value]
    done = subprocess.run(command, capture_output=True, text=True, check=False, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed: {done.stderr}")
    return json.loads(done.stdout)


def declaration():
    """The effect's declared description and parameters, as ds_print_effect_parameters prints
    them."""
    if ARGUMENTS.declaration is None:
        raise AssertionError("--declaration is needed")
    done = subprocess.run([ARGUMENTS.declaration], capture_output=True, text=True, check=False,
                          timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{ARGUMENTS.declaration} failed: {done.stderr}")
    return json.loads(done.stdout)


def declared_default(declared):
    """A declared default as the descriptions write it: a choice's by its option's name."""
    if declared["type"] == "choice":
        return declared["options"][int(declared["default"])]["name"]
    return declared["default"]


def read_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def read_yaml(text):
    """One YAML document, every scalar as text; fails on anything but a mapping (melt's "# No
    metadata" is a comment alone, an empty document)."""
    try:
        document = yaml.load(text, Loader=yaml.BaseLoader)
    except yaml.YAMLError as error:
        raise AssertionError(f"not YAML: {error}\n{text}") from error
    if not isinstance(document, dict):
        raise AssertionError(f"not a YAML mapping:\n{text}")
    return document


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError) as error:
        raise AssertionError(f"'{text}' is not a number") from error


def scalar(mapping, key):
    """The text of `key` in a mapping; fails when absent or not a scalar."""
    if not isinstance(mapping, dict) or key not in mapping:
        raise AssertionError(f"no '{key}'")
    value = mapping[key]
    if not isinstance(value, str):
        raise AssertionError(f"'{key}' is not a scalar")
    return value


class DescriptionTest(unittest.TestCase):
    def expect_same_default(self, param, described):
        """A description's default and the fresh instance's value, compared as the type's values."""
        if param["type"] == "string":
            self.assertEqual(described, param["default"], param["name"])
        else:
            # As GoogleTest's EXPECT_DOUBLE_EQ: within 4 units in the last place.
            described_value, reported = number(described), number(param["default"])
            self.assertLessEqual(abs(described_value - reported),
                                 4 * math.ulp(max(abs(described_value), abs(reported))),
                                 f"{param['name']}: {described} is not {param['default']}")

    def expect_accepted_values(self, param, index, values):
        """Every value a description offers is one the plug-in keeps as it was given, and none
        twice."""
        name = param["name"]
        self.assertTrue(values, name)
        self.assertEqual(len(set(values)), len(values), f"{name} offers a value twice")
        for entry in report([(index, value) for value in values])["readBack"]:
            self.assertEqual(entry["readBack"], entry["value"],
                             f"{name}: the plug-in does not take '{entry['value']}'")
        self.assertIn(param["default"], values,
                      f"{name}: the default {param['default']} is not offered")


class MltDescription(DescriptionTest):
    def setUp(self):
        self.plugin = report()
        self.description = read_yaml(read_text(ARGUMENTS.mlt))

    def test_names_the_service_mlt_registers_for_the_file(self):
        plugin, description = self.plugin, self.description
        self.assertEqual(plugin["pluginType"], "mixer2")
        self.assertEqual(scalar(description, "identifier"), plugin["serviceName"])
        self.assertEqual(scalar(description, "type"), "transition")
        self.assertEqual(scalar(description, "version"),
                         f"{plugin['majorVersion']}.{plugin['minorVersion']}")
        self.assertNotEqual(scalar(description, "schema_version"), "")
        self.assertNotEqual(scalar(description, "title"), "")
        self.assertEqual(scalar(description, "language"), "en")
        self.assertEqual(description.get("tags"), ["Video"])

    def test_lists_the_plugins_parameters_in_its_order_with_its_defaults(self):
        parameters = self.description.get("parameters")
        self.assertIsInstance(parameters, list)
        self.assertEqual(len(parameters), len(self.plugin["parameters"]))
        for index, param in enumerate(self.plugin["parameters"]):
            with self.subTest(parameter=index, name=param["name"]):
                described = parameters[index]
                self.assertEqual(scalar(described, "identifier"), param["name"])
                self.assertEqual(scalar(described, "type"), spelling_of(param["type"], "mlt"))
                self.expect_same_default(param, scalar(described, "default"))
                self.assertEqual(scalar(described, "mutable"), "yes")
                if param["type"] == "double":
                    # Animated in MLT, and the plug-in clamps to this range.
                    self.assertEqual(scalar(described, "animation"), "yes")
                    self.assertEqual(number(scalar(described, "minimum")), 0.0)
                    self.assertEqual(number(scalar(described, "maximum")), 1.0)
                if param["type"] == "string":
                    values = described.get("values")
                    self.assertIsInstance(values, list)
                    for value in values:
                        self.assertIsInstance(value, str)
                    self.expect_accepted_values(param, index, values)


    def test_shows_the_declaration(self):
        declared = declaration()
        # The effect's sentence opens the description, folded onto lines as YAML's '>' folds.
        self.assertTrue(" ".join(scalar(self.description, "description").split()).startswith(
            declared["description"] + "."), "the description opens with the declared sentence")
        parameters = self.description.get("parameters")
        self.assertIsInstance(parameters, list)
        self.assertEqual(len(parameters), len(declared["parameters"]))
        for described, param in zip(parameters, declared["parameters"]):
            with self.subTest(name=param["name"]):
                self.assertEqual(scalar(described, "identifier"), param["name"])
                self.assertEqual(scalar(described, "title"), param["label"])
                default = scalar(described, "default")
                if param["type"] == "choice":
                    self.assertEqual(default, declared_default(param))
                    self.assertEqual(described.get("values"),
                                     [option["name"] for option in param["options"]])
                else:
                    self.assertEqual(number(default), param["default"])
                if param["type"] == "double":
                    self.assertEqual(number(scalar(described, "minimum")), param["minimum"])
                    self.assertEqual(number(scalar(described, "maximum")), param["maximum"])


class Descriptions(unittest.TestCase):
    def test_name_the_projects_licence(self):
        """Both descriptions are installed on users' machines: each names the project's licence."""
        for path in (ARGUMENTS.mlt, ARGUMENTS.kdenlive):
            self.assertIn("SPDX-License-Identifier: MIT", read_text(path), path)
        description = read_yaml(read_text(ARGUMENTS.mlt))
        self.assertEqual(scalar(description, "license"), "MIT")


class KdenliveDescription(DescriptionTest):
    def setUp(self):
        self.plugin = report()
        self.composition = ElementTree.fromstring(read_text(ARGUMENTS.kdenlive))
        self.children = list(self.composition)

    def parameter_of_index(self, index):
        """The <parameter> that sets the plug-in's parameter `index`, and its place; None when
        there is none."""
        for place, element in enumerate(self.children):
            if element.tag == "parameter" and element.get("name") == str(index):
                return place, element
        return None

    def test_is_a_composition_of_the_service(self):
        composition = self.composition
        self.assertEqual(composition.tag, "transition")
        self.assertEqual(composition.get("tag"), self.plugin["serviceName"])
        self.assertEqual(composition.get("id"), self.plugin["serviceName"])
        for field in ("name", "description", "author"):
            child = composition.find(field)
            self.assertIsNotNone(child, field)
            self.assertTrue(child.text, field)

    def test_sets_every_parameter_by_index_with_its_defaults(self):
        # Shown in the plug-in's order: Kdenlive lays the panel out in the file's.
        last_place = 0
        for index, param in enumerate(self.plugin["parameters"]):
            with self.subTest(parameter=index, name=param["name"]):
                found = self.parameter_of_index(index)
                self.assertIsNotNone(found, f'no <parameter name="{index}">')
                place, described = found
                self.assertGreaterEqual(place, last_place)
                last_place = place
                self.assertEqual(described.get("type"), spelling_of(param["type"], "kdenlive"))
                if param["type"] == "double":
                    # A composition runs its whole length: 0 on its first frame, 1 on its last,
                    # whatever the plug-in's own default. -1 is MLT's last frame, so the ramp
                    # follows the composition when it is moved or resized. Kdenlive 22.12 keeps
                    # only a fixed value as written: a keyframe string as an animated
                    # parameter's default it reads as the number 0 (one key, 0=0).
                    self.assertEqual(described.get("value"), "0=0;-1=1")
                    self.assertIsNone(described.get("default"))
                    continue
                name = described.find("name")
                self.assertIsNotNone(name)
                self.assertTrue(name.text)
                self.assertIsNotNone(described.get("default"))
                self.expect_same_default(param, described.get("default"))
                if param["type"] == "string":
                    self.assertIsNotNone(described.get("paramlist"))
                    offered = described.get("paramlist").split(";")
                    self.expect_accepted_values(param, index, offered)
                    # One readable name for each value.
                    shown = described.find("paramlistdisplay")
                    self.assertIsNotNone(shown)
                    self.assertEqual((shown.text or "").count(",") + 1, len(offered))
        # Nothing else is shown: Kdenlive would hand MLT a property the plug-in does not have.
        shown = sum(1 for element in self.children
                    if element.tag == "parameter" and element.get("type") != "fixed")
        settable = sum(1 for param in self.plugin["parameters"] if param["type"] != "double")
        self.assertEqual(shown, settable)

    def test_shows_the_declaration(self):
        # The one double, progress, is fixed (test_sets_every_parameter_by_index_with_its_defaults):
        # what Kdenlive shows are the others, by their declared labels and options.
        for index, param in enumerate(declaration()["parameters"]):
            if param["type"] == "double":
                continue
            with self.subTest(parameter=index, name=param["name"]):
                found = self.parameter_of_index(index)
                self.assertIsNotNone(found, f'no <parameter name="{index}">')
                described = found[1]
                self.assertEqual(described.findtext("name"), param["label"])
                if param["type"] == "choice":
                    self.assertEqual(described.get("default"), declared_default(param))
                    self.assertEqual(described.get("paramlist"),
                                     ";".join(option["name"] for option in param["options"]))
                    self.assertEqual(described.findtext("paramlistdisplay"),
                                     ",".join(option["label"] for option in param["options"]))
                else:
                    self.assertEqual(number(described.get("default")), param["default"])

    def test_never_asks_mlt_to_cut_the_picture_into_bands(self):
        # threads=0 means as many bands as processors to MLT's frei0r module, and any value above
        # 1 that many; only unset or 1 hands the plug-in whole frames.
        for element in self.children:
            if element.tag != "parameter" or element.get("name") != "threads":
                continue
            value = element.get("value", element.get("default"))
            self.assertIsNotNone(value)
            self.assertEqual(value, "1")


class PackageQueriedByMelt(unittest.TestCase):
    """MLT reads a frei0r service's description only from its own data folder ($MLT_DATA/frei0r,
    /usr/share/mlt-7/frei0r on Debian), never beside the plug-in that FREI0R_PATH finds. A copy
    of the system's data folder, with or without the packaged file added, shows both sides."""

    def query_melt(self, packaged_file_in_data_folder):
        """What melt prints of the plug-in's service, and the plug-in's report."""
        system_data = ARGUMENTS.mlt_data
        self.assertIsNotNone(system_data, "--mlt-data is needed")
        self.assertTrue(os.path.isdir(os.path.join(system_data, "frei0r")),
                        f"{system_data} is not MLT's data")
        described_name = os.path.basename(ARGUMENTS.mlt)
        with tempfile.TemporaryDirectory(prefix="ds-test-package-") as scratch:
            data = os.path.join(scratch, "mlt-7")
            os.makedirs(os.path.join(data, "frei0r"))
            for name in os.listdir(system_data):
                if name != "frei0r":
                    os.symlink(os.path.join(system_data, name), os.path.join(data, name))
            for name in os.listdir(os.path.join(system_data, "frei0r")):
                if name != described_name:
                    os.symlink(os.path.join(system_data, "frei0r", name),
                               os.path.join(data, "frei0r", name))
            if packaged_file_in_data_folder:
                os.symlink(os.path.abspath(ARGUMENTS.mlt),
                           os.path.join(data, "frei0r", described_name))

            plugin = report()
            # Headless, as the other tests run programs: no display, nothing on standard input.
            environment = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
            environment["FREI0R_PATH"] = os.path.dirname(os.path.abspath(ARGUMENTS.plugin))
            environment["MLT_DATA"] = data
            query = subprocess.run(["melt", "-query", "transition=" + plugin["serviceName"]],
                                   cwd=scratch, env=environment, stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, check=False, timeout=120)
        self.assertEqual(query.returncode, 0, query.stderr)
        return query.stdout, plugin

    def check_query(self, packaged_file_in_data_folder):
        shown, plugin = self.query_melt(packaged_file_in_data_folder)
        described = read_yaml(shown)
        self.assertEqual(scalar(described, "identifier"), plugin["serviceName"], shown)
        parameters = described.get("parameters")
        self.assertIsInstance(parameters, list, shown)
        self.assertEqual(len(parameters), len(plugin["parameters"]), shown)

        packaged = read_yaml(read_text(ARGUMENTS.mlt))
        if packaged_file_in_data_folder:
            self.assertEqual(scalar(described, "title"), scalar(packaged, "title"))
            for index, param in enumerate(plugin["parameters"]):
                with self.subTest(parameter=index, name=param["name"]):
                    self.assertEqual(scalar(parameters[index], "identifier"), param["name"])
            # Only our file offers the string parameter's values (the corners) to choose from.
            for index, param in enumerate(plugin["parameters"]):
                if param["type"] != "string":
                    continue
                with self.subTest(parameter=index, name=param["name"]):
                    values = parameters[index].get("values")
                    self.assertIsInstance(values, list, param["name"])
                    self.assertEqual(len(values), len(packaged["parameters"][index]["values"]))
        else:
            # What MLT makes up from f0r_get_plugin_info and f0r_get_param_info: parameters by
            # index.
            self.assertNotEqual(scalar(described, "title"), scalar(packaged, "title"))
            for index, param in enumerate(plugin["parameters"]):
                with self.subTest(parameter=index, name=param["name"]):
                    self.assertEqual(scalar(parameters[index], "identifier"), str(index))
                    self.assertEqual(scalar(parameters[index], "title"), param["name"])

    def test_packaged_file_in_data_folder(self):
        self.check_query(packaged_file_in_data_folder=True)

    def test_only_beside_the_plugin(self):
        self.check_query(packaged_file_in_data_folder=False)


def main():
    global ARGUMENTS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--mlt", required=True)
    parser.add_argument("--kdenlive", required=True)
    parser.add_argument("--declaration")
    parser.add_argument("--mlt-data")
    parser.add_argument("tests", nargs="*")
    ARGUMENTS = parser.parse_args()
    unittest.main(argv=[sys.argv[0], "-v", *ARGUMENTS.tests])


if __name__ == "__main__":
    main()
