package com.vantry.test;

import com.vantry.os.DeskGlue;
import com.vantry.standin.NativeLibraries;
import java.io.BufferedReader;
import java.io.InputStreamReader;

/**
 * The server's notifications as a test drives them: it registers as
 * "Pelloran", then reads lines from standard input, each a notification to
 * post (title, description and callback URL, separated by tabs; an empty URL
 * is none) and answers "posted" for each, until the input ends. Clicks reach
 * it meanwhile.
 */
public final class PostedNotifications {
    private PostedNotifications() {}

    public static void main(String[] args) throws Exception {
        NativeLibraries.load("DeskGlue");
        DeskGlue.registerWithGrowl("Pelloran");
        BufferedReader input = new BufferedReader(new InputStreamReader(System.in, "UTF-8"));
        for (String line; (line = input.readLine()) != null; ) {
            String[] fields = line.split("\t", -1);
            DeskGlue.notifyUser(fields[0], fields[1], fields[2].isEmpty() ? null : fields[2], "Pelloran");
            System.out.println("posted");
        }
    }
}
