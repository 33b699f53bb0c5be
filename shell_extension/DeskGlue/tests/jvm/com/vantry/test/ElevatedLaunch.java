package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.util.Arrays;

/**
 * One privileged launch, as the server makes it: the program's path and its
 * arguments come as this program's arguments. It waits for a line on standard
 * input first, so that whoever started it can make ready for its polkit
 * request; then it prints "result=" and the launch's result.
 */
public final class ElevatedLaunch {
    private ElevatedLaunch() {}

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        new BufferedReader(new InputStreamReader(System.in)).readLine();
        boolean started = DeskGlue.executeWithElevatedPrivs(args[0], Arrays.copyOfRange(args, 1, args.length));
        System.out.println("result=" + started);
    }
}
