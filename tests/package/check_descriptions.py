#!/usr/bin/env python3
"""The descriptions installed beside the plug-in, MLT's metadata and Kdenlive's composition, say
what the built plug-in itself reports: the same parameters in the same order, of matching types,
with its defaults, and only values it accepts.

    check_descriptions.py --report PROGRAM --plugin PLUGIN --mlt YML --kdenlive XML [TEST...]

PROGRAM is ds_report_plugin, which asks the plug-in through its frei0r entry points as MLT does
when no description is installed. TEST names unittest cases (MltDescription.test_...); none runs
them all. YAML is read with Debian's python3-yaml, every scalar as text (BaseLoader), as MLT's
own reader keeps them; XML with xml.etree.
"""

import argparse
import json
import math
import subprocess
import sys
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


def read_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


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
        self.description = yaml.load(read_text(ARGUMENTS.mlt), Loader=yaml.BaseLoader)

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


class Descriptions(unittest.TestCase):
    def test_name_the_projects_licence(self):
        """Both descriptions are installed on users' machines: each names the project's licence."""
        for path in (ARGUMENTS.mlt, ARGUMENTS.kdenlive):
            self.assertIn("SPDX-License-Identifier: MIT", read_text(path), path)
        description = yaml.load(read_text(ARGUMENTS.mlt), Loader=yaml.BaseLoader)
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

    def test_never_asks_mlt_to_cut_the_picture_into_bands(self):
        # threads=0 means as many bands as processors to MLT's frei0r module, and any value above
        # 1 that many; only unset or 1 hands the plug-in whole frames.
        for element in self.children:
            if element.tag != "parameter" or element.get("name") != "threads":
                continue
            value = element.get("value", element.get("default"))
            self.assertIsNotNone(value)
            self.assertEqual(value, "1")


def main():
    global ARGUMENTS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--report", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--mlt", required=True)
    parser.add_argument("--kdenlive", required=True)
    parser.add_argument("tests", nargs="*")
    ARGUMENTS = parser.parse_args()
    unittest.main(argv=[sys.argv[0], "-v", *ARGUMENTS.tests])


if __name__ == "__main__":
    main()
