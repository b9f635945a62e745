-- The demo bundle's entry script. The script start-up runs it once scripting is
-- part of the build; until then the program shows its built-in scene.
print("demo bundle")
