// The ARM CPU the program runs on (Unicorn's emulated XScale), when the build has Unicorn.
